import { money, statusLabel } from '../format';
import { known, language, t } from '../i18n';
import { serverMessages } from '../i18n/messages';
import { ApiError } from './client';

// What each error code says when the server's message is not in the table.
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
  export_failed: 'Export failed',
};

type Slot = 'status' | 'amount' | 'text';
interface Template {
  pattern: RegExp;
  slots: Slot[];
  arabic: string;
  fixed: number;
}

const SLOT = /\{(status|amount|text)\}/g;
const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

let compiled: { exact: Map<string, string>; templates: Template[] } | null = null;

// The table as exact texts and as patterns for the messages with details, most specific first.
function table() {
  if (compiled) return compiled;
  const exact = new Map<string, string>();
  const templates: Template[] = [];
  for (const [english, arabic] of Object.entries(serverMessages)) {
    const slots = [...english.matchAll(SLOT)].map((m) => m[1] as Slot);
    if (slots.length === 0) {
      exact.set(english, arabic);
      continue;
    }
    const parts = english.split(SLOT).filter((_, i) => i % 2 === 0);
    templates.push({ pattern: new RegExp(`^${parts.map(escape).join('(.+?)')}$`, 's'), slots, arabic,
      fixed: parts.join('').length });
  }
  templates.sort((a, b) => b.fixed - a.fixed);
  compiled = { exact, templates };
  return compiled;
}

function detail(slot: Slot, value: string): string {
  if (slot === 'status') return known(statusLabel(value)) ? t(statusLabel(value)) : value;
  if (slot === 'amount' && /^-?\d+(\.\d+)?$/.test(value)) return money(value, undefined, 'ar');
  // A name or a text of the server's, isolated so that its own direction stays its own.
  return `\u2068${value}\u2069`;
}

// The Arabic text of a message of the server's, with its details in place; undefined when the table
// does not know it.
export function serverArabic(message: string): string | undefined {
  const { exact, templates } = table();
  const whole = exact.get(message);
  if (whole !== undefined) return whole;
  for (const tpl of templates) {
    const m = tpl.pattern.exec(message);
    if (m) return tpl.arabic.replace(/\{(\d)\}/g, (_, n: string) => detail(tpl.slots[Number(n) - 1]!, m[Number(n)]!));
  }
  return undefined;
}

// The text to show for a failure: the server's own message in English; on an Arabic screen its Arabic
// from the table, else what its code means, so the screen stays in one language.
export function errorText(e: unknown): string {
  if (e instanceof ApiError) {
    if (language.get() === 'ar') {
      const arabic = serverArabic(e.message) ?? (known(e.message) ? t(e.message) : undefined);
      if (arabic) return arabic;
      const key = byCode[e.code] ?? (/^http_5\d\d$/.test(e.code) ? 'The server could not answer' : undefined) ??
        (/^http_4\d\d$/.test(e.code) ? 'The request was not accepted' : undefined);
      if (key) return serverArabic(key) ?? t(key);
    }
    return e.message || t('Something went wrong');
  }
  // fetch rejects with a TypeError when the server cannot be reached at all.
  if (e instanceof TypeError) return t('The server cannot be reached');
  if (e instanceof Error && e.message) return t(e.message);
  return t('Something went wrong');
}
