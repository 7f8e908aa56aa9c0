import { t as title } from '../../i18n';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { t } from './i18n';
import './settings.css';

const channels = ['Online ordering', 'Delivery marketplaces', 'Accounting', 'Payment terminals', 'E-mail', 'Text messages'] as const;

// Every outside channel is off in this version: the system works on the restaurant's own network.
export default function SettingsIntegrations({ page }: PageProps) {
  return (
    <div className="page settings-page">
      <div className="page-header">
        <h1>{title(page.title)}</h1>
      </div>
      <div className="settings-tiles" data-state="ready">
        {channels.map((c) => (
          <div className="card settings-tile" key={c} data-testid="channel">
            <h2>{t(c)}</h2>
            <span className="badge tone-grey">{t('Disabled in V1 — local-first')}</span>
            <button type="button" className="btn btn-small"
              onClick={() => toast.info(`${t(c)}: ${t('Disabled in V1 — local-first')}`)}>
              {t('Configure')}
            </button>
          </div>
        ))}
      </div>
    </div>
  );
}
