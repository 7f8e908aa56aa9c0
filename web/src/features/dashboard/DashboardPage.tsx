import { useQuery } from '@tanstack/react-query';
import { Link } from 'react-router-dom';
import { DataTable } from '../../components/DataTable';
import { LazyChart } from '../../components/LazyChart';
import { Card, KpiCard } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import { useEvents } from '../../events/useEvents';
import { dateTime, money, number } from '../../format';
import { t as translate } from '../../i18n';
import type { PageProps } from '../../pages';
import { ViewState } from '../../components/ViewState';
import { diningLabel } from '../../shared/orders/labels';
import { dashboardApi, dashboardEvents, dashboardKeys, type Overview } from './api';
import { t } from './i18n';
import { DailyChart, LowStockList, RecentOrders, TopItems } from './DashboardPanels';

function Body({ d }: { d: Overview }) {
  const k = d.kpis;
  return (
    <div className="report-body">
      <div className="kpi-grid" data-testid="dashboard-cards">
        <KpiCard label={t('Total Sales')} value={money(k.total_sales)} />
        <KpiCard label={translate('Orders')} value={number(k.orders, 0)} />
        <KpiCard label={t('Average Order Value')} value={money(k.avg_order_value)} />
        <KpiCard label={t('Net Profit')} value={money(k.net_profit)} />
        <KpiCard label={t('Open Tables')} value={number(k.open_tables, 0)} />
        <KpiCard label={t('Kitchen Load')} value={number(k.kitchen_load, 0)} hint={t('open tickets')} />
      </div>
      <DailyChart rows={d.sales_trend} />
      <div className="report-pair">
        <Card title={t('Sales by Channel')}>
          {d.channels && d.channels.length > 0 ? (
            <LazyChart kind="bar" xKey="channel" series={[{ key: 'value', label: t('Value'), format: money }]}
              data={d.channels.map((c) => ({ ...c, channel: diningLabel(c.channel) }))} />
          ) : <div className="table-state muted">{t('Nothing sold yet')}</div>}
        </Card>
        <Card title={t('Sales by Category')}>
          {d.categories && d.categories.length > 0 ? (
            <LazyChart kind="bar" xKey="category" series={[{ key: 'value', label: t('Value'), format: money }]}
              data={d.categories as unknown as Record<string, unknown>[]} />
          ) : <div className="table-state muted">{t('Nothing sold yet')}</div>}
        </Card>
      </div>
      <div className="report-pair">
        <TopItems rows={d.top_items} />
        <LowStockList rows={d.low_stock} />
      </div>
      <Card title={t('Upcoming Reservations')}>
        <div data-testid="upcoming-reservations">
          <DataTable rows={d.upcoming_reservations ?? []} rowKey={(r) => r.id} emptyText={t('No reservations ahead')}
            columns={[
              { key: 'guest', header: t('Guest'), render: (r) => <span dir="auto">{r.guest_name}</span> },
              { key: 'party', header: t('Party'), align: 'end', render: (r) => number(r.party_size, 0) },
              { key: 'start', header: t('Time'), render: (r) => dateTime(r.start_at) },
              { key: 'table', header: t('Table'), render: (r) => <span dir="auto">{r.table_name ?? '—'}</span> },
              { key: 'status', header: t('Status'), render: (r) => <StatusBadge status={r.status} /> },
            ]} />
        </div>
      </Card>
      <RecentOrders rows={d.recent_orders} />
    </div>
  );
}

// The back office's first page: the figures of all time as the server counts them, the charts, and the
// present state. Orders, payments, reservations and stock events refresh it.
export default function DashboardPage({ page }: PageProps) {
  useEvents(dashboardEvents.topics, dashboardEvents.caches);
  const query = useQuery({ queryKey: dashboardKeys.overview(), queryFn: dashboardApi.overview });
  return (
    <div className="page">
      <div className="page-header">
        <h1>{translate(page.title)}</h1>
        <Link className="btn" to="/restaurant/table-map">{t('Open the table map')}</Link>
      </div>
      <ViewState query={query} loadError={t('Could not load the dashboard')}>{(d) => <Body d={d} />}</ViewState>
    </div>
  );
}
