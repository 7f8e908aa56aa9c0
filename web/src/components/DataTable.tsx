import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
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

// Whether the element is narrower than its content; kept up to date as either changes size.
function useScrolls(ref: RefObject<HTMLElement>, shown: boolean): boolean {
  const [scrolls, setScrolls] = useState(false);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const check = () => setScrolls(el.scrollWidth > el.clientWidth);
    check();
    const observer = new ResizeObserver(check);
    observer.observe(el);
    if (el.firstElementChild) observer.observe(el.firstElementChild);
    return () => observer.disconnect();
  }, [ref, shown]);
  return scrolls;
}

export function DataTable<T>(p: TableProps<T>) {
  const rows = p.rows ?? [];
  const wrap = useRef<HTMLDivElement>(null);
  const scrolls = useScrolls(wrap, !p.loading && !p.error && rows.length > 0);
  if (p.loading) {
    return <div className="table-state"><Spinner /></div>;
  }
  if (p.error) return <ErrorPanel message={p.errorText} onRetry={p.onRetry} />;
  if (rows.length === 0) return <div className="table-state muted">{p.emptyText ?? t('No records found')}</div>;
  return (
    // A table wider than its frame scrolls inside it, and the keyboard can reach it to scroll it.
    <div className="table-wrap" ref={wrap} tabIndex={scrolls ? 0 : undefined}>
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
