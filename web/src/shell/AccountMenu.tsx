import { lazy, Suspense, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useNavigate } from 'react-router-dom';
import { signOut } from '../auth/flows';
import { roleLabel } from '../auth/roles';
import { useSession } from '../auth/session';
import { useMenu } from '../components/menu';
import { initials } from '../format';
import { t } from '../i18n';
import { IconLogout } from '../ui/icons';

// Loaded when first opened, with its texts.
const ChangePasswordDialog = lazy(() => import('../features/account/ChangePasswordDialog'));

export function AccountMenu() {
  const menu = useMenu();
  const [changingPassword, setChangingPassword] = useState(false);
  const { user } = useSession();
  const navigate = useNavigate();
  const qc = useQueryClient();
  const name = user?.display_name || t('User');
  const role = user?.roles?.[0] ? roleLabel(user.roles[0]) : t('role');
  const go = (path: string) => {
    menu.close(false);
    navigate(path);
  };
  return (
    <div className="menu-anchor" ref={menu.anchorRef}>
      <button type="button" className="account-button" {...menu.buttonProps} data-testid="account-menu">
        <span className="avatar" dir="ltr" aria-hidden="true">{initials(user?.display_name)}</span>
        <span className="account-text">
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
          <div className="menu-sep" role="separator" />
          <button type="button" role="menuitem" tabIndex={-1} className="menu-item danger"
            onClick={async () => { menu.close(false); await signOut(qc); navigate('/login'); }}>
            <IconLogout size={16} /> {t('Sign out')}
          </button>
        </div>
      )}
      {changingPassword && (
        <Suspense fallback={null}>
          <ChangePasswordDialog onClose={() => setChangingPassword(false)} />
        </Suspense>
      )}
    </div>
  );
}
