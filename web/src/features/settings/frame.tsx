// The frame every settings page shares: the stored settings in their load states, sections with their
// own save, switches and fields.
import { t as title } from '../../i18n';
import type { FormEvent, ReactNode } from 'react';
import { useQuery, type UseQueryResult } from '@tanstack/react-query';
import { errorText } from '../../api/errors';
import { ErrorPanel } from '../../components/Panels';
import { useSubmit } from '../../components/submit';
import type { PageDef } from '../../pages';
import { Spinner } from '../../ui/Spinner';
import { toast } from '../../ui/toast';
import { freshSettings } from './api';
import { answerOf, type SettingsAnswer } from './docs';
import { t } from './i18n';
import './settings.css';

// A settings page's frame around what its query loads: a spinner, the failure with Retry, or the content.
export function Loaded<T>({ page, query, loadError, children }: {
  page: PageDef;
  query: UseQueryResult<T>;
  loadError: string;
  children: (data: T) => ReactNode;
}) {
  return (
    <div className="page settings-page">
      <div className="page-header">
        <h1>{title(page.title)}</h1>
      </div>
      {query.isPending ? (
        <div className="table-state" data-state="loading"><Spinner /></div>
      ) : query.isError ? (
        <div data-state="error"><ErrorPanel message={loadError} onRetry={() => void query.refetch()} /></div>
      ) : (
        <div data-state="ready">{children(query.data)}</div>
      )}
    </div>
  );
}

// The page's form is drawn once the settings are in, from what they hold.
export function SettingsPage({ page, children }: { page: PageDef; children: (a: SettingsAnswer) => ReactNode }) {
  const query = useQuery(freshSettings);
  return (
    <Loaded page={page} query={query} loadError={t('Could not load settings')}>
      {(data) => children(answerOf(data))}
    </Loaded>
  );
}

// A card with its form and its save button: the button is disabled and reads "Working..." while the
// save runs, a failure shows its message, success the section's own message.
export function Section({ title, onSave, saved, children, testId }: {
  title: ReactNode;
  onSave?: () => Promise<unknown>;
  // The message of a successful save, looked up when it shows (a save may change the language).
  saved?: Parameters<typeof t>[0];
  children: ReactNode;
  testId?: string;
}) {
  const { run, busy } = useSubmit(async () => {
    await onSave?.();
    toast.success(t(saved ?? 'Settings saved'));
  });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    run().catch((err: unknown) => toast.error(errorText(err)));
  };
  return (
    <section className="card settings-section" data-testid={testId}>
      <div className="card-head"><h2>{title}</h2></div>
      <form onSubmit={submit} noValidate>
        <div className="settings-grid">{children}</div>
        {onSave && (
          <div className="settings-actions">
            <button type="submit" className="btn btn-primary" disabled={busy} aria-busy={busy}>
              {busy ? t('Working...') : t('Save')}
            </button>
          </div>
        )}
      </form>
    </section>
  );
}

export function Switch({ label, checked, onChange }: { label: ReactNode; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="settings-switch">
      <input type="checkbox" role="switch" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

export function TextField({ label, value, onChange, name, type = 'text', inputMode }: {
  label: ReactNode;
  value: string;
  onChange: (v: string) => void;
  name?: string;
  type?: string;
  inputMode?: 'decimal' | 'numeric';
}) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      <input name={name} type={type} inputMode={inputMode} value={value} dir="auto"
        onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

export function SelectField({ label, value, onChange, name, options }: {
  label: ReactNode;
  value: string;
  onChange: (v: string) => void;
  name?: string;
  options: readonly (string | { value: string; label: string; disabled?: boolean })[];
}) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      <select name={name} value={value} onChange={(e) => onChange(e.target.value)}>
        {/* A stored value the list lacks stays selectable, so that a save keeps it. */}
        {!options.some((o) => (typeof o === 'string' ? o : o.value) === value) && <option value={value}>{value}</option>}
        {options.map((o) => {
          const opt = typeof o === 'string' ? { value: o, label: o } : o;
          return <option key={opt.value} value={opt.value} disabled={opt.disabled}>{opt.label}</option>;
        })}
      </select>
    </label>
  );
}

// A typed amount, or the page's refusal before any request.
export function amount(value: string, parse: (v: string) => number | null): number {
  const n = parse(value);
  if (n === null) throw new Error(t('Enter a valid number'));
  return n;
}
