// The parts of the purchasing and supplier detail pages: the head with its way back and the labelled
// values.
import type { ReactNode } from 'react';
import { Link } from 'react-router-dom';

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
