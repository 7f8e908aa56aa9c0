import { t as title } from '../../i18n';
import { useState, type FormEvent } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { saveCSV } from '../../api/csv';
import { DataTable, Pagination, type Column } from '../../components/DataTable';
import { ErrorPanel } from '../../components/Panels';
import { clampPage, rowsOf } from '../../components/ListPage';
import { DEFAULT_PAGE_SIZE } from '../../components/paging';
import { dateTime } from '../../format';
import { actionLabel, entityLabel } from '../../i18n/records';
import type { PageProps } from '../../pages';
import { Spinner } from '../../ui/Spinner';
import { ACTIONS, actorName, auditApi, auditCSV, auditKeys, emptyFilters, ENTITY_TYPES,
  type AuditEntry, type AuditFilters } from './audit';
import { t } from './i18n';

// Who changed what: filtered on the server when "Apply" is pressed, paged here in the browser.
export default function AuditLogPage({ page: def }: PageProps) {
  const [draft, setDraft] = useState<AuditFilters>(emptyFilters);
  const [applied, setApplied] = useState<AuditFilters>(emptyFilters);
  const [page, setPage] = useState(1);
  const [perPage, setPerPage] = useState(DEFAULT_PAGE_SIZE);
  const query = useQuery({ queryKey: auditKeys.list(applied), queryFn: () => auditApi.list(applied),
    placeholderData: keepPreviousData });
  // Names the actors where it can; without it (refused, or not available) the ids stand in.
  const employees = useQuery({ queryKey: auditKeys.employees(), queryFn: auditApi.employees, retry: false });
  const staff = rowsOf(employees.data);
  const actor = (e: AuditEntry) => actorName(e.actor_id, staff, t('System'));

  const entries = rowsOf(query.data);
  const shown = clampPage(page, entries.length, perPage);
  const slice = entries.slice((shown - 1) * perPage, shown * perPage);
  const columns: Column<AuditEntry>[] = [
    { key: 'time', header: t('Time'), render: (e) => dateTime(e.created_at) },
    { key: 'actor', header: t('Actor'), render: (e) => <bdi>{actor(e)}</bdi> },
    { key: 'action', header: t('Action'), render: (e) => <bdi>{actionLabel(e.action)}</bdi> },
    { key: 'entity', header: t('Entity'), render: (e) => <bdi>{entityLabel(e.entity_type)}</bdi> },
    { key: 'entity_id', header: t('Entity ID'), render: (e) => <bdi>{e.entity_id ?? '—'}</bdi> },
    { key: 'ip', header: t('Client address'), render: (e) => <bdi>{e.ip || '—'}</bdi> },
  ];
  const set = (k: keyof AuditFilters) => (v: string) => setDraft({ ...draft, [k]: v });
  const apply = (ev: FormEvent) => {
    ev.preventDefault();
    setApplied(draft);
    setPage(1);
  };
  return (
    <div className="page">
      <div className="page-header">
        <h1>{title(def.title)}</h1>
        <div className="page-actions">
          <button type="button" className="btn" disabled={entries.length === 0}
            onClick={() => saveCSV('audit-log.csv', auditCSV(entries, actor))}>
            {t('Export CSV')}
          </button>
        </div>
      </div>
      <form className="list-toolbar" onSubmit={apply} data-testid="audit-filters">
        <label className="field">
          <span className="field-label">{t('Actor ID')}</span>
          <input name="actor_id" value={draft.actor_id} dir="ltr" onChange={(e) => set('actor_id')(e.target.value)} />
        </label>
        <label className="field">
          <span className="field-label">{t('Action')}</span>
          <select name="action" value={draft.action} onChange={(e) => set('action')(e.target.value)}>
            <option value="">{t('All actions')}</option>
            {ACTIONS.map((a) => <option key={a} value={a}>{actionLabel(a)}</option>)}
          </select>
        </label>
        <label className="field">
          <span className="field-label">{t('Entity type')}</span>
          <select name="entity_type" value={draft.entity_type} onChange={(e) => set('entity_type')(e.target.value)}>
            <option value="">{t('All entities')}</option>
            {ENTITY_TYPES.map((a) => <option key={a} value={a}>{entityLabel(a)}</option>)}
          </select>
        </label>
        <label className="field">
          <span className="field-label">{t('From')}</span>
          <input type="date" name="from" value={draft.from} onChange={(e) => set('from')(e.target.value)} />
        </label>
        <label className="field">
          <span className="field-label">{t('To')}</span>
          <input type="date" name="to" value={draft.to} onChange={(e) => set('to')(e.target.value)} />
        </label>
        <button type="submit" className="btn btn-primary">{t('Apply')}</button>
      </form>
      {query.isPending ? (
        <div className="table-state" data-state="loading"><Spinner /></div>
      ) : query.isError ? (
        <div data-state="error"><ErrorPanel message={t('Could not load the audit log')} onRetry={() => void query.refetch()} /></div>
      ) : entries.length === 0 ? (
        <div className="table-state muted" data-state="empty">{t('No audit entries')}</div>
      ) : (
        <div data-state="rows" aria-busy={query.isFetching}>
          <DataTable columns={columns} rows={slice} rowKey={(e) => String(e.id)} />
          <Pagination page={shown} perPage={perPage} total={entries.length} onPage={setPage}
            onPerPage={(n) => { setPerPage(n); setPage(1); }} />
        </div>
      )}
    </div>
  );
}
