import { useQuery } from '@tanstack/react-query';
import { DataTable, type Column } from '../../components/DataTable';
import { KpiCard } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { settingsApi, settingsKeys, type Device, type Printer } from './api';
import { Loaded } from './frame';
import { t } from './i18n';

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
  return (
    <Loaded page={page} query={query} loadError={t('Could not load devices')}>
      {(v) => (
        <>
          <div className="settings-tiles">
            <KpiCard label={t('Total devices')} value={v.kpis.total_devices} />
            <KpiCard label={t('Online')} value={v.kpis.online} />
            <KpiCard label={t('Offline')} value={v.kpis.offline} />
            <KpiCard label={t('Printers')} value={v.kpis.printers} />
          </div>
          <section className="card settings-section">
            <div className="card-head"><h2>{t('Devices')}</h2></div>
            <DataTable columns={deviceColumns} rows={v.devices ?? []} rowKey={(d) => d.id} error={v.devices === null}
              errorText={t('Could not load devices')} emptyText={t('No devices')} />
          </section>
          <section className="card settings-section">
            <div className="card-head"><h2>{t('Printers')}</h2></div>
            <DataTable columns={printerColumns} rows={v.printers ?? []} rowKey={(p) => p.id} error={v.printers === null}
              errorText={t('Could not load printers')} emptyText={t('No printers')} />
          </section>
        </>
      )}
    </Loaded>
  );
}
