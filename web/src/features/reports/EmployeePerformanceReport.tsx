import { KpiCard } from '../../components/Panels';
import { money, number } from '../../format';
import { t as translate } from '../../i18n';
import type { PageProps } from '../../pages';
import type { EmpReportData } from './api';
import { t } from './i18n';
import { averageTicket } from './logic';
import { ChartCard, ReportFrame, TableCard } from './ReportFrame';

// Staff over the chosen days: the four figures, sales per server and each server's orders, sales, tips
// and average ticket (the exported list).
export default function EmployeePerformanceReport({ page }: PageProps) {
  return (
    <ReportFrame<EmpReportData> page={page} name="employees">
      {(d) => (
        <>
          <div className="kpi-grid" data-testid="report-cards">
            <KpiCard label={t('Total Sales')} value={money(d.sales)} />
            <KpiCard label={t('Orders')} value={number(d.orders, 0)} />
            <KpiCard label={t('Tips')} value={money(d.tips)} />
            <KpiCard label={t('Labour Cost')} value={money(d.labor_cost)} />
          </div>
          <ChartCard title={t('Sales per Employee')} rows={d.rows} xKey="name"
            series={[{ key: 'sales', label: t('Sales'), format: money }, { key: 'tips', label: t('Tips'), format: money }]} />
          <TableCard title={t('Employee Breakdown')} rows={d.rows} rowKey={(r, i) => `${i}-${r.name}`} testId="employees"
            columns={[
              { key: 'name', header: t('Employee'), render: (r) => <span dir="auto">{r.name}</span> },
              { key: 'role', header: t('Role'), render: (r) => <span dir="auto">{r.role ? translate(r.role) : '—'}</span> },
              { key: 'orders', header: t('Orders'), align: 'end', render: (r) => number(r.orders, 0) },
              { key: 'sales', header: t('Sales'), align: 'end', render: (r) => money(r.sales) },
              { key: 'avg', header: t('Average Ticket'), align: 'end', render: (r) => money(averageTicket(r.sales, r.orders)) },
              { key: 'tips', header: t('Tips'), align: 'end', render: (r) => money(r.tips) },
            ]} />
        </>
      )}
    </ReportFrame>
  );
}
