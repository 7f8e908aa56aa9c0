import { useState } from 'react';
import { Link, useLocation } from 'react-router-dom';
import { t } from '../i18n';
import { useCan } from '../auth/session';
import { IconCollapse, IconLock } from '../ui/icons';
import { entryActive, navEntries, readCollapsed, writeCollapsed } from './nav';

// Entries the user may not open are muted with a lock but stay working links: the server decides.
export function Sidebar() {
  const [collapsed, setCollapsed] = useState(readCollapsed);
  const { pathname } = useLocation();
  const can = useCan();
  const toggle = () => {
    setCollapsed((c) => {
      writeCollapsed(!c);
      return !c;
    });
  };
  return (
    <nav className={`sidebar${collapsed ? ' collapsed' : ''}`} aria-label={t('Main navigation')} data-collapsed={collapsed ? '1' : '0'}>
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
                {!collapsed && <span className="nav-label">{t(entry.label)}</span>}
                {locked && <IconLock size={14} className="lock" aria-label={t('Locked')} role="img" aria-hidden={false} />}
              </Link>
              {active && !collapsed && entry.children && (
                <ul className="nav-children">
                  {entry.children.map((c) => {
                    const childLocked = !can(c.code);
                    return (
                      <li key={c.path + c.label}>
                        <Link to={c.path} data-nav={c.path}
                          className={`nav-child${pathname === c.path ? ' current' : ''}${childLocked ? ' locked' : ''}`}>
                          <span className="nav-label">{t(c.label)}</span>
                          {childLocked && <IconLock size={12} className="lock" aria-label={t('Locked')} role="img" aria-hidden={false} />}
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
      <button type="button" className="nav-collapse" onClick={toggle} aria-expanded={!collapsed}>
        <IconCollapse size={18} className={collapsed ? 'flip' : undefined} />
        {!collapsed && <span>{t('Collapse')}</span>}
      </button>
    </nav>
  );
}
