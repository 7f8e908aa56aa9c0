import { useState } from 'react';
import { Link, useLocation } from 'react-router-dom';
import { t } from '../i18n';
import { useCan } from '../auth/session';
import { IconCollapse, IconLock } from '../ui/icons';
import { entryActive, navEntries, readCollapsed, writeCollapsed } from './nav';

function Lock({ size }: { size: number }) {
  return <IconLock size={size} className="lock" aria-label={t('Locked')} role="img" aria-hidden={false} />;
}

// Entries the user may not open are muted with a lock but stay working links: the server decides.
// Collapsed, the labels stay in the links for screen readers and only their text is hidden.
export function NavList({ collapsed }: { collapsed: boolean }) {
  const { pathname } = useLocation();
  const can = useCan();
  return (
    <ul className="nav-list">
      {navEntries.map((entry) => {
        const active = entryActive(entry, pathname);
        const locked = !can(entry.code);
        const Icon = entry.icon;
        return (
          <li key={entry.label}>
            <Link to={entry.path} className={`nav-link${active ? ' active' : ''}${locked ? ' locked' : ''}`}
              title={collapsed ? t(entry.label) : undefined} data-nav={entry.path} aria-current={active ? 'page' : undefined}>
              <Icon size={20} />
              <span className={collapsed ? 'nav-label sr-only' : 'nav-label'}>{t(entry.label)}</span>
              {locked && <Lock size={14} />}
            </Link>
            {active && !collapsed && entry.children && (
              <ul className="nav-children">
                {entry.children.map((c) => {
                  const childLocked = !can(c.code);
                  return (
                    <li key={c.path + c.label}>
                      <Link to={c.path} data-nav={c.path} aria-current={pathname === c.path ? 'page' : undefined}
                        className={`nav-child${pathname === c.path ? ' current' : ''}${childLocked ? ' locked' : ''}`}>
                        <span className="nav-label">{t(c.label)}</span>
                        {childLocked && <Lock size={12} />}
                      </Link>
                    </li>
                  );
                })}
              </ul>
            )}
          </li>
        );
      })}
    </ul>
  );
}

// The standing sidebar of wider screens, with its collapsed flag kept in the browser.
export function Sidebar() {
  const [collapsed, setCollapsed] = useState(readCollapsed);
  const toggle = () => {
    setCollapsed((c) => {
      writeCollapsed(!c);
      return !c;
    });
  };
  const label = collapsed ? t('Expand') : t('Collapse');
  return (
    <nav className={`sidebar${collapsed ? ' collapsed' : ''}`} aria-label={t('Main navigation')} data-collapsed={collapsed ? '1' : '0'}>
      <NavList collapsed={collapsed} />
      <button type="button" className="nav-collapse" onClick={toggle} aria-label={collapsed ? label : undefined}>
        <IconCollapse size={18} className={collapsed ? 'flip' : undefined} />
        {!collapsed && <span>{label}</span>}
      </button>
    </nav>
  );
}
