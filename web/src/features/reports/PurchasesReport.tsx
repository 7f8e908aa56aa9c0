import { Link } from 'react-router-dom';
import { KpiCard } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import { dateOnly, money, number } from '../../format';
import type { PageProps } from '../../pages';
import type { PurchasesReportData } from './api';
import { t } from './i18n';
import { ChartCard, ReportFrame, TableCard } from './ReportFrame';

// Purchasing over the chosen days: the four figures, spend by order date, by supplier, and the invoices
// issued in the period (the exported list).
export default function PurchasesReport({ page }: PageProps) {
  return (
    <ReportFrame<PurchasesReportData> page={page} name="purchases">
      {(d) => (
        <>
          <div className="kpi-grid" data-testid="report-cards">
            <KpiCard label={t('Total Purchases')} value={money(d.total_purchases)}
              hint={`${number(d.num_pos, 0)} ${t('Purchase orders')}`} />
            <KpiCard label={t('Average PO Value')} value={money(d.avg_po_value)} />
            <KpiCard label={t('Outstanding')} value={money(d.outstanding)}
              hint={<Link className="report-link" to="/purchases/aging">{t('View payables aging')}</Link>} />
            <KpiCard label={t('Invoices in Period')} value={number(d.invoices?.length ?? 0, 0)} />
          </div>
          <div className="report-pair">
            <ChartCard title={t('Spend by Day')} kind="line" rows={d.trend} xKey="date" xFormat={dateOnly}
              series={[{ key: 'value', label: t('Value'), format: money }, { key: 'count', label: t('Count'), axis: 'right' }]} />
            <ChartCard title={t('By Supplier')} rows={d.by_supplier} xKey="supplier"
              series={[{ key: 'value', label: t('Value'), format: money }]} />
          </div>
          <TableCard title={t('Invoices')} rows={d.invoices} rowKey={(r) => r.internal_no} testId="invoices"
            columns={[
              { key: 'no', header: t('Invoice'), render: (r) => <span dir="ltr">{r.internal_no}</span> },
              { key: 'supplier', header: t('Supplier'), render: (r) => <span dir="auto">{r.supplier}</span> },
              { key: 'status', header: t('Status'), render: (r) => <StatusBadge status={r.status} /> },
              { key: 'total', header: t('Total'), align: 'end', render: (r) => money(r.total) },
              { key: 'paid', header: t('Paid'), align: 'end', render: (r) => money(r.paid) },
              { key: 'remaining', header: t('Remaining'), align: 'end', render: (r) => money(r.remaining) },
            ]} />
        </>
      )}
    </ReportFrame>
  );
}
