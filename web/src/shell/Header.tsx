import { useQuery } from '@tanstack/react-query';
import { settingsQuery } from '../auth/flows';
import { t } from '../i18n';
import { IconSearch, Mark } from '../ui/icons';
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

export function Header({ onSearch }: { onSearch: () => void }) {
  const { data } = useQuery({ ...settingsQuery, retry: false });
  const { company, branch } = companyAndBranch(data);
  return (
    <header className="topbar">
      <div className="brand">
        <Mark />
        <div className="brand-text">
          <span className="company" data-testid="company" dir="auto">{company}</span>
          <span className="branch muted" data-testid="branch" dir="auto">{branch === DEFAULT_BRANCH ? t(branch) : branch}</span>
        </div>
      </div>
      <button type="button" className="search-button" onClick={onSearch} data-testid="search-button">
        <IconSearch size={16} />
        <span className="search-text">{t('Search anything...')}</span>
        <kbd dir="ltr">⌘K</kbd>
      </button>
      <div className="topbar-end">
        <NotificationBell />
        <AccountMenu />
      </div>
    </header>
  );
}
