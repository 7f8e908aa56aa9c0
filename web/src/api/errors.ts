import { known, language, t } from '../i18n';
import { ApiError } from './client';

// What each error code says when the server's own message has no translation.
const byCode: Record<string, string> = {
  bad_request: 'The request was not accepted',
  unauthorized: 'Not authenticated',
  forbidden: 'You do not have permission to perform this action',
  not_found: 'Resource not found',
  conflict: 'This conflicts with a record that exists',
  invalid_state: 'This action is not possible in the current state',
  validation: 'Some of the data is not valid',
  rate_limited: 'Too many attempts, try again later',
  unavailable: 'Service unavailable',
  internal_error: 'Internal server error',
  not_implemented: 'Not implemented',
  export_failed: 'Export failed',
};

// Server messages that carry a detail after a fixed beginning.
const prefixes = ['Invalid JSON body: ', 'Invalid data: '];

// The text to show for a failure: the server's message in the active language where a table knows
// it; otherwise, on an Arabic screen, what its code means, so the screen stays in one language.
export function errorText(e: unknown): string {
  if (e instanceof ApiError) {
    if (known(e.message)) return t(e.message);
    const prefix = prefixes.find((p) => e.message.startsWith(p));
    if (prefix) return t(prefix.trimEnd()) + ' ' + e.message.slice(prefix.length);
    if (language.get() !== 'en') {
      const key = byCode[e.code] ?? (/^http_5\d\d$/.test(e.code) ? 'The server could not answer' : undefined) ??
        (/^http_4\d\d$/.test(e.code) ? 'The request was not accepted' : undefined);
      if (key) return t(key);
    }
    return e.message || t('Something went wrong');
  }
  // fetch rejects with a TypeError when the server cannot be reached at all.
  if (e instanceof TypeError) return t('The server cannot be reached');
  if (e instanceof Error && e.message) return t(e.message);
  return t('Something went wrong');
}
