import { useNavigate } from 'react-router-dom';
import { t } from '../i18n';
import { useCan } from '../auth/session';
import { IconBack } from '../ui/icons';
import type { PageDef } from '../pages';

export interface PageProps {
  page: PageDef;
}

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

export function WaiterTopBar({ title, back = '/waiter/tables' }: { title: string; back?: string }) {
  const navigate = useNavigate();
  return (
    <header className="waiter-topbar">
      <button type="button" className="icon-button" aria-label={t('Back')}
        onClick={() => (window.history.length > 1 ? navigate(-1) : navigate(back))}>
        <IconBack className="flip-rtl" />
      </button>
      <h1>{t(title)}</h1>
    </header>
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
