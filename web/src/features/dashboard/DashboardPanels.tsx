// The panels both dashboards show: the daily chart, top items, low stock and recent orders. A list the
// server could not read (null) shows as empty.
import { Link } from 'react-router-dom';
import { DataTable } from '../../components/DataTable';
import { LazyChart } from '../../components/LazyChart';
import { Card } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import { dateOnly, dateTime, money, number } from '../../format';
import { t as translate } from '../../i18n';
import { customerLabel } from '../../i18n/labels';
import { diningLabel } from '../../shared/orders/labels';
import { itemColumns } from '../../shared/reports/columns';
import type { LowStock, RecentOrder, TopItem, TrendPoint } from './api';
import { t } from './i18n';
import '../../shared/reports/reports.css';

export function DailyChart({ rows }: { rows: TrendPoint[] | null }) {
  return (
    <Card title={t('Daily Sales')}>
      <div data-testid="daily-chart">
        {rows && rows.length > 0 ? (
          <LazyChart kind="line" data={rows as unknown as Record<string, unknown>[]} xKey="date" xFormat={dateOnly}
            series={[{ key: 'sales', label: translate('Sales'), format: money }, { key: 'orders', label: translate('Orders'), axis: 'right' }]} />
        ) : <div className="table-state muted">{t('Nothing sold yet')}</div>}
      </div>
    </Card>
  );
}

export function TopItems({ rows }: { rows: TopItem[] | null }) {
  return (
    <Card title={t('Top Items')}>
      <div data-testid="top-items">
        <DataTable rows={rows ?? []} rowKey={(r) => `${r.product_id}|${r.name}`} emptyText={t('Nothing sold yet')}
          columns={itemColumns<TopItem>()} />
      </div>
    </Card>
  );
}

export function LowStockList({ rows }: { rows: LowStock[] | null }) {
  return (
    <Card title={translate('Low Stock')}>
      <div data-testid="low-stock">
        <DataTable rows={rows ?? []} rowKey={(r) => `${r.ingredient_id}|${r.on_hand}`}
          emptyText={t('All stock is above its reorder point')}
          columns={[
            {
              key: 'name', header: t('Ingredient'),
              render: (r) => <Link className="report-link" to={`/inventory/ingredients/${encodeURIComponent(r.ingredient_id)}`} dir="auto">{r.name}</Link>,
            },
            { key: 'on_hand', header: t('On Hand'), align: 'end', render: (r) => `${number(r.on_hand, 4)} ${r.unit}` },
            { key: 'reorder', header: t('Reorder Point'), align: 'end', render: (r) => `${number(r.reorder_point, 4)} ${r.unit}` },
          ]} />
      </div>
    </Card>
  );
}

export function RecentOrders({ rows }: { rows: RecentOrder[] | null }) {
  return (
    <Card title={t('Recent Orders')} actions={<Link className="report-link" to="/orders">{t('View all')}</Link>}>
      <div data-testid="recent-orders">
        <DataTable rows={rows ?? []} rowKey={(r) => r.order_id} emptyText={t('No orders yet')}
          columns={[
            {
              key: 'no', header: t('Order'),
              render: (r) => <Link className="report-link" to={`/orders/${encodeURIComponent(r.order_id)}`} dir="ltr">{r.order_no}</Link>,
            },
            { key: 'when', header: t('Time'), render: (r) => dateTime(r.created_at) },
            { key: 'channel', header: t('Dining Option'), render: (r) => diningLabel(r.dining_option) },
            { key: 'customer', header: t('Customer'), render: (r) => <span dir="auto">{customerLabel(r.customer_name, '—')}</span> },
            { key: 'server', header: t('Server'), render: (r) => <span dir="auto">{r.server_name ?? '—'}</span> },
            { key: 'total', header: t('Total'), align: 'end', render: (r) => money(r.total) },
            { key: 'status', header: t('Status'), render: (r) => <StatusBadge status={r.status} /> },
          ]} />
      </div>
    </Card>
  );
}
