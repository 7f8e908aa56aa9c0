// Columns the stock pages share: movements, waste entries and transfers.
import { Link } from 'react-router-dom';
import type { Column } from '../../components/DataTable';
import { StatusBadge } from '../../components/StatusBadge';
import { dateOnly, dateTime, money, number, unitMoney } from '../../format';
import type { Movement, Transfer, WasteRow } from './api';
import { movementKindLabel, movementReasonLabel, referenceLabel, wasteReasonLabel, wasteStageLabel } from '../../i18n/records';
import { t } from './i18n';

// Adjustments by hand, and those a count booked unless left out.
export function adjustmentsOf(rows: Movement[], withCounts: boolean): Movement[] {
  return rows.filter((m) => m.kind === 'adjustment' || (withCounts && m.kind === 'count_adjustment'));
}

export function movementColumns(opts: { ingredient?: boolean; link?: boolean } = {}): Column<Movement>[] {
  const cols: Column<Movement>[] = [
    { key: 'kind', header: t('Kind'), render: (m) => movementKindLabel(m.kind) },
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
    { key: 'cost', header: t('Unit Cost'), align: 'end', render: (m) => (m.unit_cost === null ? '—' : unitMoney(m.unit_cost)) },
    { key: 'reference', header: t('Reference'), render: (m) => referenceLabel(m.reference_type) },
    { key: 'reason', header: t('Reason'), render: (m) => <span dir="auto">{movementReasonLabel(m.reason)}</span> },
    { key: 'by', header: t('By'), render: (m) => <span dir="auto">{m.created_by ?? '—'}</span> },
    { key: 'when', header: t('When'), render: (m) => dateTime(m.created_at) },
  );
  return cols;
}

export const wasteColumns: Column<WasteRow>[] = [
  { key: 'ingredient', header: t('Ingredient'), render: (w) => <span dir="auto">{w.ingredient_name ?? '—'}</span> },
  { key: 'location', header: t('Location'), render: (w) => <span dir="auto">{w.location_name ?? '—'}</span> },
  { key: 'quantity', header: t('Quantity'), align: 'end', render: (w) => number(w.quantity, 4) },
  { key: 'cost', header: t('Unit Cost'), align: 'end', render: (w) => (w.unit_cost === null ? '—' : unitMoney(w.unit_cost)) },
  { key: 'reason', header: t('Reason'), render: (w) => wasteReasonLabel(w.reason) },
  { key: 'stage', header: t('Stage'), render: (w) => <span dir="auto">{wasteStageLabel(w.stage)}</span> },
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
