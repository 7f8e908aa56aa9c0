// Columns the stock pages share: movements, waste entries and transfers.
import { Link } from 'react-router-dom';
import type { Column } from '../../components/DataTable';
import { StatusBadge } from '../../components/StatusBadge';
import { dateOnly, dateTime, money, number } from '../../format';
import type { Movement, Transfer, WasteRow } from './api';
import { t } from './i18n';
import { reasonLabel } from './StockDialogs';

export function kindLabel(kind: string): string {
  const labels: Record<string, string> = {
    receipt: t('Receipt'),
    issue: t('Issue'),
    return: t('Return'),
    waste: t('Waste'),
    adjustment: t('Adjustment'),
    count_adjustment: t('Count Adjustment'),
    transfer_out: t('Transfer Out'),
    transfer_in: t('Transfer In'),
  };
  return labels[kind] ?? kind;
}

// Adjustments by hand, and those a count booked unless left out.
export function adjustmentsOf(rows: Movement[], withCounts: boolean): Movement[] {
  return rows.filter((m) => m.kind === 'adjustment' || (withCounts && m.kind === 'count_adjustment'));
}

export function movementColumns(opts: { ingredient?: boolean; link?: boolean } = {}): Column<Movement>[] {
  const cols: Column<Movement>[] = [
    { key: 'kind', header: t('Kind'), render: (m) => kindLabel(m.kind) },
  ];
  if (opts.ingredient) {
    cols.push({
      key: 'ingredient', header: t('Ingredient'),
      render: (m) => (opts.link
        ? <Link to={`/inventory/ingredients/${m.ingredient_id}`} dir="auto">{m.ingredient_name ?? m.ingredient_id}</Link>
        : <span dir="auto">{m.ingredient_name ?? '—'}</span>),
    });
  }
  cols.push(
    { key: 'location', header: t('Location'), render: (m) => <span dir="auto">{m.location_name ?? '—'}</span> },
    { key: 'quantity', header: t('Quantity'), align: 'end', render: (m) => number(m.quantity, 4) },
    { key: 'cost', header: t('Unit Cost'), align: 'end', render: (m) => (m.unit_cost === null ? '—' : money(m.unit_cost)) },
    { key: 'reference', header: t('Reference'), render: (m) => m.reference_type ?? '—' },
    { key: 'reason', header: t('Reason'), render: (m) => <span dir="auto">{m.reason ?? '—'}</span> },
    { key: 'by', header: t('By'), render: (m) => <span dir="auto">{m.created_by ?? '—'}</span> },
    { key: 'when', header: t('When'), render: (m) => dateTime(m.created_at) },
  );
  return cols;
}

export const wasteColumns: Column<WasteRow>[] = [
  { key: 'ingredient', header: t('Ingredient'), render: (w) => <span dir="auto">{w.ingredient_name ?? '—'}</span> },
  { key: 'location', header: t('Location'), render: (w) => <span dir="auto">{w.location_name ?? '—'}</span> },
  { key: 'quantity', header: t('Quantity'), align: 'end', render: (w) => number(w.quantity, 4) },
  { key: 'cost', header: t('Unit Cost'), align: 'end', render: (w) => (w.unit_cost === null ? '—' : money(w.unit_cost)) },
  { key: 'reason', header: t('Reason'), render: (w) => reasonLabel(w.reason) },
  { key: 'stage', header: t('Stage'), render: (w) => <span dir="auto">{w.stage ?? '—'}</span> },
  { key: 'status', header: t('Status'), render: (w) => <StatusBadge status={w.status} /> },
  { key: 'when', header: t('Created At'), render: (w) => dateTime(w.created_at) },
];

export const transferColumns: Column<Transfer>[] = [
  { key: 'no', header: t('Number'), render: (x) => <span dir="ltr">{x.transfer_no}</span> },
  { key: 'from', header: t('From'), render: (x) => <span dir="auto">{x.from_location_name ?? '—'}</span> },
  { key: 'to', header: t('To'), render: (x) => <span dir="auto">{x.to_location_name ?? '—'}</span> },
  { key: 'value', header: t('Value'), align: 'end', render: (x) => money(x.value) },
  { key: 'expected', header: t('Expected'), render: (x) => dateOnly(x.expected_date) },
  { key: 'status', header: t('Status'), render: (x) => <StatusBadge status={x.status} /> },
];
