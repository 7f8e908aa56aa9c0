import type { ReactNode } from 'react';
import { NavLink, useLocation, useNavigate } from 'react-router-dom';
import { t } from '../i18n';
import { IconBack, IconBell, IconOrders, IconMenu, IconTable } from '../ui/icons';

// Where the back chevron goes: a parent page, the previous page within the app ('history', else the
// fallback), or nowhere on the root page (after sign-in the browser's history leads out of the handheld).
export type Back = string | { history: true; fallback: string } | null;

// The top bar of every handheld page: back, the page's title, and the page's own actions.
export function WaiterTopBar({ title, back, actions }: { title: string; back: Back; actions?: ReactNode }) {
  const navigate = useNavigate();
  const location = useLocation();
  const go = () => {
    if (back === null) return;
    if (typeof back === 'string') navigate(back);
    else if (location.key !== 'default') navigate(-1);
    else navigate(back.fallback);
  };
  return (
    <header className="waiter-topbar">
      {back !== null && (
        <button type="button" className="icon-button" aria-label={t('Back')} onClick={go}>
          <IconBack className="flip-rtl" />
        </button>
      )}
      <h1>{t(title)}</h1>
      {actions && <div className="waiter-topbar-actions">{actions}</div>}
    </header>
  );
}

const tabs = [
  { to: '/waiter/tables', label: 'Tables', Icon: IconTable },
  { to: '/waiter/orders', label: 'My Orders', Icon: IconOrders },
  { to: '/waiter/notifications', label: 'Notifications', Icon: IconBell },
  { to: '/waiter/more', label: 'More', Icon: IconMenu },
] as const;

// The handheld's four top-level pages, under the thumb.
export function WaiterNav() {
  return (
    <nav className="waiter-nav" aria-label={t('Waiter navigation')}>
      {tabs.map(({ to, label, Icon }) => (
        <NavLink key={to} to={to} className="waiter-nav-link">
          <Icon size={22} />
          <span>{t(label)}</span>
        </NavLink>
      ))}
    </nav>
  );
}
