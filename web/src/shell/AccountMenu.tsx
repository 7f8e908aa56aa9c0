import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useNavigate } from 'react-router-dom';
import { signOut } from '../auth/flows';
import { useSession } from '../auth/session';
import { initials } from '../format';
import { t, useLang } from '../i18n';
import { IconGlobe, IconLogout } from '../ui/icons';
import { LANGUAGE_CHOICES, switchLanguage } from './language';
import { useClickOutside } from './NotificationBell';

export function AccountMenu() {
  const [open, setOpen] = useState(false);
  const { user } = useSession();
  const lang = useLang();
  const navigate = useNavigate();
  const qc = useQueryClient();
  const ref = useClickOutside(open, () => setOpen(false));
  const name = user?.display_name || t('User');
  const role = user?.roles?.[0] || t('role');
  const go = (path: string) => {
    setOpen(false);
    navigate(path);
  };
  return (
    <div className="menu-anchor" ref={ref}>
      <button type="button" className="account-button" onClick={() => setOpen((o) => !o)} aria-haspopup="menu"
        aria-expanded={open} data-testid="account-menu">
        <span className="avatar" dir="ltr">{initials(user?.display_name)}</span>
        <span className="account-text">
          <span className="account-name" dir="auto">{name}</span>
          <span className="account-role muted">{role}</span>
        </span>
      </button>
      {open && (
        <div className="menu" role="menu">
          <button type="button" role="menuitem" className="menu-item" onClick={() => go('/settings/general')}>{t('Settings')}</button>
          <button type="button" role="menuitem" className="menu-item" onClick={() => go('/employees/roles-permissions')}>
            {t('Roles & Permissions')}
          </button>
          <div className="menu-sep" />
          <div className="menu-heading muted"><IconGlobe size={14} /> {t('Language')}</div>
          {LANGUAGE_CHOICES.map((c) => {
            const current = (c.setting === 'English') === (lang === 'en');
            return (
              <button key={c.setting} type="button" role="menuitemradio" aria-checked={current}
                className={`menu-item${current ? ' current' : ''}`} lang={c.setting === 'English' ? 'en' : 'ar'}
                onClick={() => { setOpen(false); void switchLanguage(qc, c.setting); }}>
                {c.label}
              </button>
            );
          })}
          <div className="menu-sep" />
          <button type="button" role="menuitem" className="menu-item danger"
            onClick={async () => { setOpen(false); await signOut(qc); navigate('/login'); }}>
            <IconLogout size={16} /> {t('Sign out')}
          </button>
        </div>
      )}
    </div>
  );
}
