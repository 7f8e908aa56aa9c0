import { KpiCard } from '../../components/Panels';
import { dateOnly, money, number } from '../../format';
import { paymentMethodLabel } from '../../i18n/labels';
import type { PageProps } from '../../pages';
import type { SalesReportData } from './api';
import { t } from './i18n';
import { itemColumns } from '../../shared/reports/columns';
import { diningLabel } from '../../shared/orders/labels';
import { categoryLabel, ChartCard, ReportFrame, TableCard } from './ReportFrame';

// Sales over the chosen days: the four figures, the daily chart, channels and categories, payments,
// top items and the daily table (the exported list).
export default function SalesReport({ page }: PageProps) {
  return (
    <ReportFrame<SalesReportData> page={page} name="sales">
      {(d) => (
        <>
          <div className="kpi-grid" data-testid="report-cards">
            <KpiCard label={t('Total Sales')} value={money(d.total_sales)} />
            <KpiCard label={t('Net Sales')} value={money(d.net_sales)} />
            <KpiCard label={t('Average Ticket')} value={money(d.avg_ticket)} />
            <KpiCard label={t('Net Profit')} value={money(d.net_profit)} />
          </div>
          <ChartCard title={t('Daily Sales')} kind="line" rows={d.trend} xKey="date" testId="daily-chart" xFormat={dateOnly}
            series={[{ key: 'sales', label: t('Total Sales'), format: money }, { key: 'orders', label: t('Orders'), axis: 'right' }]} />
          <div className="report-pair">
            <ChartCard title={t('Sales by Channel')} xKey="channel" series={[{ key: 'value', label: t('Value'), format: money }]}
              rows={d.by_channel?.map((r) => ({ ...r, channel: diningLabel(r.channel) }))} />
            <ChartCard title={t('Sales by Category')} rows={categoryLabel(d.by_category)} xKey="category"
              series={[{ key: 'value', label: t('Value'), format: money }]} />
          </div>
          <div className="report-pair">
            <TableCard title={t('Payment Breakdown')} rows={d.payment_breakdown} rowKey={(r) => r.method} testId="payments"
              columns={[
                { key: 'method', header: t('Method'), render: (r) => paymentMethodLabel(r.method) },
                { key: 'count', header: t('Count'), align: 'end', render: (r) => number(r.count, 0) },
                { key: 'value', header: t('Value'), align: 'end', render: (r) => money(r.value) },
              ]} />
            <TableCard title={t('Top Items')} rows={d.top_items} rowKey={(r) => r.name} testId="top-items"
              columns={itemColumns()} />
          </div>
          <TableCard title={t('Daily Breakdown')} rows={d.daily} rowKey={(r) => r.date} testId="daily"
            columns={[
              { key: 'date', header: t('Date'), render: (r) => dateOnly(r.date) },
              { key: 'orders', header: t('Orders'), align: 'end', render: (r) => number(r.orders, 0) },
              { key: 'sales', header: t('Sales'), align: 'end', render: (r) => money(r.sales) },
              { key: 'avg', header: t('Average Ticket'), align: 'end', render: (r) => money(r.avg_ticket) },
              { key: 'discount', header: t('Discount'), align: 'end', render: (r) => money(r.discount) },
              { key: 'net', header: t('Net Sales'), align: 'end', render: (r) => money(r.net_sales) },
              { key: 'profit', header: t('Net Profit'), align: 'end', render: (r) => money(r.net_profit) },
            ]} />
        </>
      )}
    </ReportFrame>
  );
}
