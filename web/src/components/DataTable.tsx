import type { ReactNode } from 'react';
import { t } from '../i18n';
import { Spinner } from '../ui/Spinner';
import { ErrorPanel } from './Panels';
import { PAGE_SIZES, pageButtons, pageCount, rowRange } from './paging';

export interface Column<T> {
  key: string;
  header: ReactNode;
  render: (row: T) => ReactNode;
  align?: 'start' | 'end' | 'center';
}

interface TableProps<T> {
  columns: Column<T>[];
  rows: T[] | undefined;
  rowKey: (row: T) => string;
  loading?: boolean;
  error?: unknown;
  errorText?: string;
  onRetry?: () => void;
  emptyText?: string;
  onRowClick?: (row: T) => void;
}

export function DataTable<T>(p: TableProps<T>) {
  if (p.loading) {
    return <div className="table-state"><Spinner /></div>;
  }
  if (p.error) return <ErrorPanel message={p.errorText} onRetry={p.onRetry} />;
  const rows = p.rows ?? [];
  if (rows.length === 0) return <div className="table-state muted">{p.emptyText ?? t('No records found')}</div>;
  return (
    <div className="table-wrap">
      <table className="table">
        <thead>
          <tr>{p.columns.map((c) => <th key={c.key} style={{ textAlign: c.align ?? 'start' }}>{c.header}</th>)}</tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={p.rowKey(row)} className={p.onRowClick ? 'clickable' : undefined}
              onClick={p.onRowClick ? () => p.onRowClick!(row) : undefined}>
              {p.columns.map((c) => <td key={c.key} style={{ textAlign: c.align ?? 'start' }}>{c.render(row)}</td>)}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

interface PaginationProps {
  page: number;
  perPage: number;
  total: number;
  onPage: (page: number) => void;
  onPerPage?: (perPage: number) => void;
}

export function Pagination({ page, perPage, total, onPage, onPerPage }: PaginationProps) {
  const pages = pageCount(total, perPage);
  const [first, last] = rowRange(page, perPage, total);
  return (
    <div className="pagination">
      <span className="muted">
        {t('Showing')} {first}–{last} / {total} {t('records')}
      </span>
      {onPerPage && (
        <select value={perPage} onChange={(e) => onPerPage(Number(e.target.value))} aria-label={t('Rows per page')}>
          {PAGE_SIZES.map((n) => <option key={n} value={n}>{n}</option>)}
        </select>
      )}
      <div className="page-buttons">
        <button type="button" className="btn btn-small" disabled={page <= 1} onClick={() => onPage(page - 1)}>
          {t('Previous')}
        </button>
        {pageButtons(page, pages).map((b, i) =>
          b === '…' ? <span key={`gap${i}`} className="muted">…</span> : (
            <button type="button" key={b} className={`btn btn-small${b === page ? ' btn-primary' : ''}`}
              aria-current={b === page ? 'page' : undefined} onClick={() => onPage(b)}>{b}</button>
          ),
        )}
        <button type="button" className="btn btn-small" disabled={page >= pages} onClick={() => onPage(page + 1)}>
          {t('Next')}
        </button>
      </div>
    </div>
  );
}
