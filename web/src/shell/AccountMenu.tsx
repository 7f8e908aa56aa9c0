import { lazy, Suspense, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useNavigate } from 'react-router-dom';
import { signOut } from '../auth/flows';
import { roleLabel } from '../auth/roles';
import { useCan, useSession } from '../auth/session';
import { ConfirmDialog } from '../components/Dialogs';
import { useMenu } from '../components/menu';
import { initials } from '../format';
import { t, useLang } from '../i18n';
import { IconGlobe, IconLogout } from '../ui/icons';
import { LANGUAGE_CHOICES, setRestaurantLanguage } from './language';

type Choice = (typeof LANGUAGE_CHOICES)[number];

// Loaded when first opened, with its texts.
const ChangePasswordDialog = lazy(() => import('../features/account/ChangePasswordDialog'));

export function AccountMenu() {
  const menu = useMenu();
  const [asked, setAsked] = useState<Choice | null>(null);
  const [changingPassword, setChangingPassword] = useState(false);
  const { user } = useSession();
  const can = useCan();
  const lang = useLang();
  const navigate = useNavigate();
  const qc = useQueryClient();
  const name = user?.display_name || t('User');
  const role = user?.roles?.[0] ? roleLabel(user.roles[0]) : t('role');
  const go = (path: string) => {
    menu.close(false);
    navigate(path);
  };
  // The language belongs to the restaurant, so only those who may edit the settings see the choice,
  // and it asks first.
  const languages = can('settings.edit');
  return (
    <div className="menu-anchor" ref={menu.anchorRef}>
      <button type="button" className="account-button" {...menu.buttonProps} data-testid="account-menu"
        aria-label={`${name}, ${role}`}>
        <span className="avatar" dir="ltr" aria-hidden="true">{initials(user?.display_name)}</span>
        <span className="account-text" aria-hidden="true">
          <span className="account-name" dir="auto">{name}</span>
          <span className="account-role muted">{role}</span>
        </span>
      </button>
      {menu.open && (
        <div className="menu" {...menu.menuProps} aria-label={name}>
          <button type="button" role="menuitem" tabIndex={-1} className="menu-item" onClick={() => go('/settings/general')}>
            {t('Settings')}
          </button>
          <button type="button" role="menuitem" tabIndex={-1} className="menu-item"
            onClick={() => go('/employees/roles-permissions')}>
            {t('Roles & Permissions')}
          </button>
          <button type="button" role="menuitem" tabIndex={-1} className="menu-item"
            onClick={() => { menu.close(true); setChangingPassword(true); }}>
            {t('Change password')}
          </button>
          {languages && (
            <div role="group" aria-labelledby="menu-language-heading">
              <div className="menu-sep" role="separator" />
              <div className="menu-heading muted" id="menu-language-heading">
                <IconGlobe size={14} /> {t("Restaurant language")}
              </div>
              {LANGUAGE_CHOICES.map((c) => {
                const current = c.lang === lang;
                return (
                  <button key={c.setting} type="button" role="menuitemradio" tabIndex={-1} aria-checked={current}
                    className={`menu-item${current ? ' current' : ''}`} lang={c.lang}
                    onClick={() => { menu.close(true); if (!current) setAsked(c); }}>
                    {c.label}
                  </button>
                );
              })}
            </div>
          )}
          <div className="menu-sep" role="separator" />
          <button type="button" role="menuitem" tabIndex={-1} className="menu-item danger"
            onClick={async () => { menu.close(false); await signOut(qc); navigate('/login'); }}>
            <IconLogout size={16} /> {t('Sign out')}
          </button>
        </div>
      )}
      <ConfirmDialog open={asked !== null} onClose={() => setAsked(null)}
        title={t('Change the restaurant language?')}
        message={<p>{t('This sets the language of the whole restaurant, for every user, as the General settings do.')}{' '}
          <strong lang={asked?.lang}>{asked?.label}</strong></p>}
        confirmLabel={t('Set language')}
        onConfirm={() => (asked ? setRestaurantLanguage(qc, asked.setting) : undefined)} />
      {changingPassword && (
        <Suspense fallback={null}>
          <ChangePasswordDialog onClose={() => setChangingPassword(false)} />
        </Suspense>
      )}
    </div>
  );
}
