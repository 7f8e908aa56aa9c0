import type { ReactNode } from 'react';
import { Spinner } from '../ui/Spinner';
import { ErrorPanel } from './Panels';

// The spinner, the failure with Retry, or the content once the answer is there.
export function ViewState<T>({ query, loadError, children }: {
  query: { isPending: boolean; isError: boolean; data: T | undefined; refetch: () => unknown };
  loadError: string;
  children: (data: T) => ReactNode;
}) {
  if (query.isPending) return <div className="table-state" data-state="loading"><Spinner /></div>;
  if (query.isError || query.data === undefined) {
    return <div data-state="error"><ErrorPanel message={loadError} onRetry={() => void query.refetch()} /></div>;
  }
  return <>{children(query.data)}</>;
}
