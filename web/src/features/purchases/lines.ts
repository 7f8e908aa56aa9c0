// The order and receipt forms: checked, estimated, and turned into the routes' bodies.
import type { POBody, POItem, POItemBody, ReceiveBody, ReceiveLineBody } from './api';

// A decimal as typed ("12", "0.5", ".5"), or null for anything else (empty, "1e3", "1,5").
export function decimalOf(text: string): number | null {
  const v = text.trim();
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(v)) return null;
  return Number(v);
}

// Quantities carry four decimals: differences are taken in whole ten-thousandths.
const units = (v: number) => Math.round(v * 10000);

export function remaining(item: Pick<POItem, 'quantity' | 'received_qty'>): number {
  return Math.max(0, units(item.quantity) - units(item.received_qty)) / 10000;
}

export interface HeaderForm {
  supplier_id: string;
  location_id: string;
  order_date: string;
  expected_date: string;
  payment_terms: string;
  notes: string;
}

export interface LineForm {
  ingredient_id: string;
  quantity: string;
  unit: string;
  unit_cost: string;
  tax_pct: string;
}

export const emptyLine: LineForm = { ingredient_id: '', quantity: '', unit: '', unit_cost: '', tax_pct: '' };

export type OrderError = 'Choose a supplier' | 'Choose a receiving location' | 'Add at least one line'
  | 'Every line needs an ingredient' | 'Every line needs a quantity greater than 0' | 'Enter a valid unit cost'
  | 'Enter a valid tax percentage';

// A line's total for the form's estimate; the server computes the stored one exactly.
export function lineEstimate(l: LineForm): number {
  return (decimalOf(l.quantity) ?? 0) * (decimalOf(l.unit_cost) ?? 0);
}

export function orderEstimate(lines: readonly LineForm[]): { subtotal: number; tax: number; total: number } {
  let subtotal = 0;
  let tax = 0;
  for (const l of lines) {
    const total = lineEstimate(l);
    subtotal += total;
    tax += (total * (decimalOf(l.tax_pct) ?? 0)) / 100;
  }
  return { subtotal, tax, total: subtotal + tax };
}

// The new order's body, or the first check that fails. The expected date, terms, notes, units and tax
// percentages are sent only when given (the database refuses an empty date).
export function orderBody(h: HeaderForm, lines: readonly LineForm[]): { body: POBody } | { error: OrderError } {
  if (!h.supplier_id) return { error: 'Choose a supplier' };
  if (!h.location_id) return { error: 'Choose a receiving location' };
  if (lines.length === 0) return { error: 'Add at least one line' };
  const items: POItemBody[] = [];
  for (const l of lines) {
    if (!l.ingredient_id) return { error: 'Every line needs an ingredient' };
    const quantity = decimalOf(l.quantity);
    if (quantity === null || quantity <= 0) return { error: 'Every line needs a quantity greater than 0' };
    const cost = decimalOf(l.unit_cost);
    if (cost === null || cost < 0) return { error: 'Enter a valid unit cost' };
    const item: POItemBody = { ingredient_id: l.ingredient_id, quantity, unit_cost: cost };
    if (l.unit.trim()) item.unit = l.unit.trim();
    if (l.tax_pct.trim()) {
      const tax = decimalOf(l.tax_pct);
      if (tax === null || tax < 0) return { error: 'Enter a valid tax percentage' };
      item.tax_pct = tax;
    }
    items.push(item);
  }
  const body: POBody = { supplier_id: h.supplier_id, location_id: h.location_id, items };
  if (h.order_date) body.order_date = h.order_date;
  if (h.expected_date) body.expected_date = h.expected_date;
  if (h.payment_terms.trim()) body.payment_terms = h.payment_terms.trim();
  if (h.notes.trim()) body.notes = h.notes.trim();
  return { body };
}

export interface ReceiveForm {
  quantity: string;
  unit_cost: string;
  batch_no: string;
  expires_at: string;
}

// A line's form as the page opens it: nothing received yet, at the ordered cost.
export function receiveFormOf(item: POItem): ReceiveForm {
  return { quantity: '', unit_cost: String(item.unit_cost), batch_no: '', expires_at: '' };
}

export type ReceiveError = 'Each line must have a received quantity greater than 0' | 'Enter a valid unit cost';

// Only the lines given a quantity above 0 are sent, so that lines already complete or not delivered
// book nothing again. A receipt with none, or a line whose quantity is no number or below 0, is refused.
export function receiveBody(items: readonly POItem[], forms: Readonly<Record<string, ReceiveForm>>, notes: string):
  { body: ReceiveBody } | { error: ReceiveError } {
  const lines: ReceiveLineBody[] = [];
  for (const item of items) {
    const f = forms[item.id];
    if (!f || f.quantity.trim() === '') continue;
    const quantity = decimalOf(f.quantity);
    if (quantity === null || quantity < 0) return { error: 'Each line must have a received quantity greater than 0' };
    if (quantity === 0) continue;
    const cost = decimalOf(f.unit_cost);
    if (cost === null || cost < 0) return { error: 'Enter a valid unit cost' };
    const line: ReceiveLineBody = { po_item_id: item.id, quantity, unit_cost: cost };
    if (f.batch_no.trim()) line.batch_no = f.batch_no.trim();
    if (f.expires_at) line.expires_at = f.expires_at;
    lines.push(line);
  }
  if (lines.length === 0) return { error: 'Each line must have a received quantity greater than 0' };
  const body: ReceiveBody = { lines };
  if (notes.trim()) body.notes = notes.trim();
  return { body };
}

// Receivable: sent, or received in part.
export function receivable(status: string): boolean {
  return status === 'sent' || status === 'partially_received';
}
