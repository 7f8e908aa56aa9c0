import { useEffect, useState, type ReactNode } from 'react';
import type { UseQueryResult } from '@tanstack/react-query';
import type { ListPayload } from '../api/client';
import { t } from '../i18n';
import { DataTable, Pagination, type Column } from './DataTable';
import { DEFAULT_PAGE_SIZE, pageCount } from './paging';
import { ViewState } from './ViewState';

export interface Paging {
  page: number;
  perPage: number;
  setPage: (page: number) => void;
  // Present where the page offers the rows-per-page choice; a new size starts again at page 1.
  setPerPage?: (perPage: number) => void;
  // The query parameters for a server-paged list.
  params: { page: number; per_page: number };
}

// Page state for a list the server pages. Put `params` (and the page's filters) into the query key;
// call `reset` when a filter changes.
export function usePaging(opts: { perPage?: number; perPageChoice?: boolean } = {}): Paging & { reset: () => void } {
  const [page, setPage] = useState(1);
  const [perPage, setPerPageState] = useState(opts.perPage ?? DEFAULT_PAGE_SIZE);
  const setPerPage = (n: number) => {
    setPerPageState(n);
    setPage(1);
  };
  return {
    page,
    perPage,
    setPage,
    setPerPage: opts.perPageChoice ? setPerPage : undefined,
    params: { page, per_page: perPage },
    reset: () => setPage(1),
  };
}

// The page to show when the list shrank under the current one (rows removed meanwhile).
export function clampPage(page: number, total: number, perPage: number): number {
  return Math.min(Math.max(1, page), pageCount(total, perPage));
}

export function rowsOf<T>(data: ListPayload<T> | T[] | undefined): T[] {
  if (Array.isArray(data)) return data;
  return Array.isArray(data?.data) ? data.data : [];
}

interface ListViewProps<T> {
  query: UseQueryResult<ListPayload<T> | T[]>;
  // "Could not load" and the subject, such as "Could not load orders", translated by the page.
  loadError: string;
  emptyText?: string;
  // What is loading, said beside the spinner.
  loadingText?: string;
  paging?: Paging;
  // Either columns for a table, or the page's own rendering of the rows.
  columns?: Column<T>[];
  rowKey?: (row: T) => string;
  onRowClick?: (row: T) => void;
  children?: (rows: T[]) => ReactNode;
}

// One list in its four states: loading, failed (with Retry), empty, and the rows with the paging bar.
export function ListView<T>({ query, loadError, emptyText, loadingText, paging, columns, rowKey, onRowClick, children }: ListViewProps<T>) {
  const total = Array.isArray(query.data) ? query.data.length : query.data?.total ?? 0;
  const page = paging?.page ?? 1;
  const perPage = paging?.perPage ?? DEFAULT_PAGE_SIZE;
  const setPage = paging?.setPage;
  const clamped = clampPage(page, total, perPage);
  useEffect(() => {
    if (setPage && query.isSuccess && clamped !== page) setPage(clamped);
  }, [setPage, query.isSuccess, clamped, page]);

  if (query.isPending || query.isError) return <ViewState query={query} loadError={loadError} loadingText={loadingText} />;
  const rows = rowsOf(query.data);
  if (rows.length === 0) {
    return <div className="table-state muted" data-state="empty">{emptyText ?? t('No records found')}</div>;
  }
  return (
    <div data-state="rows" aria-busy={query.isFetching}>
      {columns && rowKey ? <DataTable columns={columns} rows={rows} rowKey={rowKey} onRowClick={onRowClick} /> : children?.(rows)}
      {paging && (
        <Pagination page={page} perPage={perPage} total={total} onPage={paging.setPage} onPerPage={paging.setPerPage} />
      )}
    </div>
  );
}

interface ListPageProps<T> extends ListViewProps<T> {
  title: string;
  actions?: ReactNode;
  // Filters and search above the list.
  toolbar?: ReactNode;
}

// The frame of a back-office list page: title and actions, then the toolbar, then the list.
export function ListPage<T>({ title, actions, toolbar, ...list }: ListPageProps<T>) {
  return (
    <div className="page">
      <div className="page-header">
        <h1>{title}</h1>
        {actions && <div className="page-actions">{actions}</div>}
      </div>
      {toolbar && <div className="list-toolbar">{toolbar}</div>}
      <ListView {...list} />
    </div>
  );
}
