import { t as title } from '../../i18n';
import { useQuery } from '@tanstack/react-query';
import { DataTable, type Column } from '../../components/DataTable';
import { ErrorPanel, KpiCard } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import type { PageProps } from '../../pages';
import { Spinner } from '../../ui/Spinner';
import { toast } from '../../ui/toast';
import { settingsApi, settingsKeys, type Device, type Printer } from './api';
import { t } from './i18n';
import './settings.css';

// Devices and printers as registered; this page only reads them.
export default function SettingsDevices({ page }: PageProps) {
  const query = useQuery({ queryKey: settingsKeys.devices(), queryFn: settingsApi.devices });
  const deviceColumns: Column<Device>[] = [
    { key: 'name', header: t('Name'), render: (d) => <bdi>{d.name}</bdi> },
    { key: 'kind', header: t('Kind'), render: (d) => d.kind },
    { key: 'station', header: t('Station'), render: (d) => <bdi>{d.station_name ?? '—'}</bdi> },
    { key: 'status', header: t('Status'), render: (d) => <StatusBadge status={d.status} /> },
  ];
  const printerColumns: Column<Printer>[] = [
    { key: 'name', header: t('Name'), render: (p) => <bdi>{p.name}</bdi> },
    { key: 'kind', header: t('Kind'), render: (p) => p.kind },
    { key: 'station', header: t('Station'), render: (p) => <bdi>{p.station_name ?? '—'}</bdi> },
    { key: 'status', header: t('Status'), render: (p) => <StatusBadge status={p.status ?? 'offline'} /> },
    {
      key: 'test', header: '', align: 'end',
      render: (p) => (
        <button type="button" className="btn btn-small" onClick={() => toast.success(`${t('Test page sent to')} ${p.name}`)}>
          {t('Test print')}
        </button>
      ),
    },
  ];
  const v = query.data;
  return (
    <div className="page settings-page">
      <div className="page-header">
        <h1>{title(page.title)}</h1>
      </div>
      {query.isPending ? (
        <div className="table-state" data-state="loading"><Spinner /></div>
      ) : query.isError || !v ? (
        <div data-state="error"><ErrorPanel message={t('Could not load devices')} onRetry={() => void query.refetch()} /></div>
      ) : (
        <div data-state="ready">
          <div className="settings-tiles">
            <KpiCard label={t('Total devices')} value={v.kpis.total_devices} />
            <KpiCard label={t('Online')} value={v.kpis.online} />
            <KpiCard label={t('Offline')} value={v.kpis.offline} />
            <KpiCard label={t('Printers')} value={v.kpis.printers} />
          </div>
          <section className="card settings-section">
            <div className="card-head"><h3>{t('Devices')}</h3></div>
            <DataTable columns={deviceColumns} rows={v.devices ?? []} rowKey={(d) => d.id} error={v.devices === null}
              errorText={t('Could not load devices')} emptyText={t('No devices')} />
          </section>
          <section className="card settings-section">
            <div className="card-head"><h3>{t('Printers')}</h3></div>
            <DataTable columns={printerColumns} rows={v.printers ?? []} rowKey={(p) => p.id} error={v.printers === null}
              errorText={t('Could not load printers')} emptyText={t('No printers')} />
          </section>
        </div>
      )}
    </div>
  );
}
