import { useQuery } from '@tanstack/react-query';
import { settingsQuery } from '../auth/flows';
import { t } from '../i18n';
import { IconMenu, IconSearch, Mark } from '../ui/icons';
import { COARSE_QUERY, platformName, shortcutHint, useMediaQuery } from '../ui/media';
import { AccountMenu } from './AccountMenu';
import { NotificationBell } from './NotificationBell';

export const DEFAULT_COMPANY = 'Halvorn Restaurant Co.';
export const DEFAULT_BRANCH = 'Main Branch';

export function companyAndBranch(answer: unknown): { company: string; branch: string } {
  const profile = (answer as { profile?: { company?: unknown; branch?: unknown } | null } | undefined)?.profile;
  const company = typeof profile?.company === 'string' && profile.company ? profile.company : DEFAULT_COMPANY;
  const branch = typeof profile?.branch === 'string' && profile.branch ? profile.branch : DEFAULT_BRANCH;
  return { company, branch };
}

interface HeaderProps {
  onSearch: () => void;
  // Present on phones, where the navigation lives in a drawer.
  onMenu?: () => void;
  menuOpen: boolean;
}

export function Header({ onSearch, onMenu, menuOpen }: HeaderProps) {
  // Users without settings.view are refused; the defaults show then.
  const { data } = useQuery({ ...settingsQuery, retry: false });
  const { company, branch } = companyAndBranch(data);
  const hint = shortcutHint(platformName(), useMediaQuery(COARSE_QUERY));
  return (
    <header className="topbar">
      {onMenu && (
        <button type="button" className="icon-button" onClick={onMenu} aria-label={t('Menu')} aria-expanded={menuOpen}
          aria-haspopup="dialog" data-testid="nav-menu">
          <IconMenu size={22} />
        </button>
      )}
      <div className="brand">
        <Mark />
        <div className="brand-text">
          <span className="company" data-testid="company" dir="auto">{company}</span>
          <span className="branch muted" data-testid="branch" dir="auto">{branch === DEFAULT_BRANCH ? t(branch) : branch}</span>
        </div>
      </div>
      <button type="button" className="search-button" onClick={onSearch} data-testid="search-button" aria-haspopup="dialog">
        <IconSearch size={16} />
        <span className="search-text">{t('Search anything...')}</span>
        {hint && <kbd dir="ltr" aria-hidden="true" data-testid="shortcut-hint">{hint}</kbd>}
      </button>
      <div className="topbar-end">
        <NotificationBell />
        <AccountMenu />
      </div>
    </header>
  );
}
