import { KpiCard } from '../../components/Panels';
import { dateOnly, money, number } from '../../format';
import { wasteReasonLabel } from '../../i18n/records';
import type { PageProps } from '../../pages';
import type { InvReportData } from './api';
import { t } from './i18n';
import { categoryLabel, ChartCard, ReportFrame, TableCard } from './ReportFrame';

// Stock used and wasted over the chosen days: the four values, units used per day, waste by category
// and reason, the top lists and every ingredient at each of its locations. No export.
export default function InventoryWasteReport({ page }: PageProps) {
  return (
    <ReportFrame<InvReportData> page={page} name="inventory">
      {(d) => (
        <>
          <div className="kpi-grid" data-testid="report-cards">
            <KpiCard label={t('Total Usage')} value={money(d.total_usage)} />
            <KpiCard label={t('Waste Cost')} value={money(d.waste_value)} />
            <KpiCard label={t('Food Cost Impact')} value={money(d.food_cost_impact)} />
            <KpiCard label={t('Variance')} value={money(d.variance)} />
          </div>
          <ChartCard title={t('Units Used per Day')} kind="line" rows={d.usage_trend} xKey="date" xFormat={dateOnly}
            series={[{ key: 'usage', label: t('Units used') }]} />
          <div className="report-pair">
            <ChartCard title={t('Waste by Category')} rows={categoryLabel(d.waste_by_category)} xKey="category"
              series={[{ key: 'value', label: t('Value'), format: money }]} />
            <ChartCard title={t('Waste by Reason')} xKey="reason" series={[{ key: 'value', label: t('Value'), format: money }]}
              rows={d.waste_by_reason?.map((r) => ({ ...r, reason: wasteReasonLabel(r.reason) }))} />
          </div>
          <div className="report-pair">
            <TableCard title={t('Top Usage')} rows={d.top_usage} rowKey={(r) => r.ingredient} testId="top-usage"
              columns={[
                { key: 'name', header: t('Ingredient'), render: (r) => <span dir="auto">{r.ingredient}</span> },
                { key: 'usage', header: t('Usage'), align: 'end', render: (r) => number(r.usage, 4) },
              ]} />
            <TableCard title={t('Top Waste')} rows={d.top_waste} rowKey={(r) => r.ingredient} testId="top-waste"
              columns={[
                { key: 'name', header: t('Ingredient'), render: (r) => <span dir="auto">{r.ingredient}</span> },
                { key: 'value', header: t('Value'), align: 'end', render: (r) => money(r.value) },
              ]} />
          </div>
          <TableCard title={t('Ingredient Rows')} rows={d.rows} rowKey={(r, i) => `${i}-${r.ingredient}`} testId="ingredient-rows"
            columns={[
              { key: 'name', header: t('Ingredient'), render: (r) => <span dir="auto">{r.ingredient}</span> },
              { key: 'on_hand', header: t('On Hand'), align: 'end', render: (r) => number(r.on_hand, 4) },
              { key: 'usage', header: t('Usage'), align: 'end', render: (r) => number(r.usage, 4) },
              { key: 'waste', header: t('Waste'), align: 'end', render: (r) => number(r.waste, 4) },
              { key: 'variance', header: t('Variance'), align: 'end', render: (r) => number(r.variance, 4) },
            ]} />
        </>
      )}
    </ReportFrame>
  );
}
