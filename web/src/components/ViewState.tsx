import type { ReactNode } from 'react';
import { Loading, Spinner } from '../ui/Spinner';
import { ErrorPanel } from './Panels';

// What a page needs of an answer it waits for; a react-query result is one.
export interface Awaiting<T> {
  isPending: boolean;
  isError: boolean;
  data: T | undefined;
  refetch: () => unknown;
}

// The one way a page waits for an answer: the spinner (with what is loading, when the page says it), or
// why it could not be loaded with Retry; then `children` with the answer. Without children it shows only
// the waiting, for a page that shows the answer itself. With `title` the waiting fills the page, the
// failure under the page's title (a page that is one record).
export function ViewState<T>({ query, loadError, loadingText, title, children }: {
  query: Awaiting<T>;
  // "Could not load" and the subject, translated by the page.
  loadError: string;
  loadingText?: string;
  title?: string;
  children?: (data: T) => ReactNode;
}) {
  if (!query.isPending && !query.isError && query.data !== undefined) return <>{children?.(query.data)}</>;
  const failed = !query.isPending;
  const state = failed ? (
    <div data-state="error"><ErrorPanel message={loadError} onRetry={() => void query.refetch()} /></div>
  ) : loadingText ? (
    <Loading text={loadingText} />
  ) : (
    <div className="table-state" data-state="loading"><Spinner /></div>
  );
  if (title === undefined) return state;
  return (
    <div className="page">
      {failed && <div className="page-header"><h1>{title}</h1></div>}
      {state}
    </div>
  );
}

// Several answers waited for as one, for the waiting alone: any failure is the failure, and Retry asks
// for each again.
export function allOf(...queries: Awaiting<unknown>[]): Awaiting<undefined> {
  const isError = queries.some((q) => q.isError);
  return { isPending: !isError, isError, data: undefined, refetch: () => queries.forEach((q) => void q.refetch()) };
}
