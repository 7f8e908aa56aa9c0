// The parts of the purchasing and supplier detail pages: the head with its way back, the labelled values,
// and the states of a page that waits for one record.
import type { ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { ErrorPanel } from '../../components/Panels';
import { Spinner } from '../../ui/Spinner';

export function DetailHead({ back, backText, title, titleDir = 'auto', subtitle, titleTestId, children }: {
  back: string;
  backText: string;
  title: string;
  titleDir?: 'auto' | 'ltr';
  subtitle?: string;
  titleTestId?: string;
  children?: ReactNode;
}) {
  return (
    <div className="page-header">
      <div>
        <Link to={back} className="muted small" dir="auto">{backText}</Link>
        <h1 dir={titleDir} data-testid={titleTestId}>{title}</h1>
        {subtitle && <span className="muted">{subtitle}</span>}
      </div>
      {children && <div className="page-actions pur-head-actions">{children}</div>}
    </div>
  );
}

// While the record loads, and when it could not be loaded (with Retry).
export function PageLoading() {
  return <div className="page"><div className="table-state"><Spinner /></div></div>;
}

export function PageFailed({ title, message, onRetry }: { title: string; message: string; onRetry: () => void }) {
  return (
    <div className="page">
      <div className="page-header"><h1>{title}</h1></div>
      <ErrorPanel message={message} onRetry={onRetry} />
    </div>
  );
}

// One labelled value of a detail page; an empty one shows "—".
export function Detail({ label, children, dir = 'auto', testId }: {
  label: string;
  children: ReactNode;
  dir?: 'auto' | 'ltr';
  testId?: string;
}) {
  return (
    <div className="pur-detail">
      <dt>{label}</dt>
      <dd dir={dir} data-testid={testId}>{children === null || children === undefined || children === '' ? '—' : children}</dd>
    </div>
  );
}
