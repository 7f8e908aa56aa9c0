import type { Column } from '../../components/DataTable';
import { DataTable } from '../../components/DataTable';
import { money } from '../../format';
import { agingBuckets, agingTotals, type AgingBucket, type AgingRow } from './api';
import { t } from './i18n';

const bucketLabels: Record<AgingBucket, Parameters<typeof t>[0]> = {
  current: 'Current', days_1_30: '1-30 days', days_31_60: '31-60 days', days_61_90: '61-90 days', days_90_plus: 'Over 90 days',
};

export const bucketLabel = (b: AgingBucket) => t(bucketLabels[b]);

// Open invoice amounts per supplier in the aging buckets, with a totals row when there are several.
export function AgingTable({ rows, withTotals = true }: { rows: AgingRow[]; withTotals?: boolean }) {
  const columns: Column<AgingRow>[] = [
    { key: 'supplier', header: t('Supplier'), render: (r) => <span dir="auto">{r.supplier_name ?? '—'}</span> },
    ...agingBuckets.map((b) => ({
      key: b, header: bucketLabel(b), align: 'end' as const, render: (r: AgingRow) => money(r[b]),
    })),
    { key: 'total', header: t('Total'), align: 'end', render: (r) => <strong>{money(r.total)}</strong> },
  ];
  const totals = agingTotals(rows);
  return (
    <>
      <DataTable columns={columns} rows={rows} rowKey={(r) => r.supplier_id} emptyText={t('No outstanding balances')} />
      {withTotals && rows.length > 0 && (
        <dl className="pur-totals" data-testid="aging-totals">
          {agingBuckets.map((b) => [
            <dt key={`${b}-l`}>{bucketLabel(b)}</dt>, <dd key={b} data-bucket={b}>{money(totals[b])}</dd>,
          ])}
          <dt className="pur-grand">{t('Total')}</dt><dd className="pur-grand" data-bucket="total">{money(totals.total)}</dd>
        </dl>
      )}
    </>
  );
}
