import { t } from '../i18n';
import { useCan } from '../auth/session';
import type { PageProps } from '../pages';
import { WaiterTopBar } from './WaiterTopBar';

export type { PageProps };

function Note({ page }: PageProps) {
  const can = useCan();
  return (
    <div className="card placeholder-card" data-testid="placeholder">
      <p>{t('This page is not available in this build.')}</p>
      {page.code && !can(page.code) && (
        <p className="muted">
          {t('Requires the permission')} <code dir="ltr">{page.code}</code>
        </p>
      )}
    </div>
  );
}

export function PlaceholderPage({ page }: PageProps) {
  if (page.layout === 'waiter') {
    return (
      <div className="waiter-page">
        <WaiterTopBar title={page.title} />
        <div className="waiter-body">
          <Note page={page} />
        </div>
      </div>
    );
  }
  return (
    <div className="page">
      <div className="page-header">
        <h1>{t(page.title)}</h1>
      </div>
      <Note page={page} />
    </div>
  );
}
