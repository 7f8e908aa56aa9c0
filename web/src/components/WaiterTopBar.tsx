import { useNavigate } from 'react-router-dom';
import { t } from '../i18n';
import { IconBack } from '../ui/icons';

// The top bar of every handheld page: back, then the page's title.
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
