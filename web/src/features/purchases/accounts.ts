// The supplier-account forms (invoice, payment, return, amendment): checked, estimated exactly, and
// turned into the routes' bodies.
import { decimalText, isDecimal, parseDecimal, rescale } from '../../decimal';
import type { AmendBody, InvoiceBody, InvoiceLineBody, PaymentBody, ReturnBody } from './api';

// Figures are worked out in units of 10^-SCALE: four places for money and quantities, six for prices.
const Q = 4;
const P = 6;

const units = (text: string, scale: number) => parseDecimal(text, scale) ?? 0n;
const num = (text: string) => Number(text.trim());
// Money entered (what is paid, applied, credited or taken off a line) goes in cents, rounded half away
// from zero as the server takes it: units of 10^-Q, and the JSON number sent.
const cents = (text: string) => units(text, 2) * 10n ** BigInt(Q - 2);
const centsNum = (text: string) => Number(decimalText(units(text, 2), 2));

// A quantity × price line less its discount, in units of 10^-(Q+P).
function net(quantity: string, price: string, discount: string): bigint {
  return units(quantity, Q) * units(price, P) - cents(discount) * 10n ** BigInt(P);
}

// Money text with two places, from units of 10^-scale.
const money2 = (v: bigint, scale: number) => decimalText(v, scale, 2);

export interface InvoiceHead {
  supplier_id: string;
  po_id: string;
  supplier_inv_no: string;
  kind: 'credit' | 'cash';
  issue_date: string;
  due_date: string;
  notes: string;
}

export interface InvoiceLineForm {
  ingredient_id: string;
  description: string;
  quantity: string;
  unit_price: string;
  discount: string;
  tax_pct: string;
}

export const emptyInvoiceLine: InvoiceLineForm = {
  ingredient_id: '', description: '', quantity: '1', unit_price: '', discount: '', tax_pct: '',
};

export function invoiceLineTotal(l: InvoiceLineForm): string {
  return money2(net(l.quantity, l.unit_price, l.discount), Q + P);
}

// The estimate the form shows; the server computes the stored figures the same way: the subtotal and the
// tax each in cents, and the total their sum.
export function invoiceEstimate(lines: readonly InvoiceLineForm[]): { subtotal: string; tax: string; total: string } {
  let sub = 0n;
  let tax = 0n; // units of 10^-(Q+P+3+2): the percentage's three places, ÷ 100
  for (const l of lines) {
    const n = net(l.quantity, l.unit_price, l.discount);
    sub += n;
    tax += n * units(l.tax_pct, 3);
  }
  const s = Q + P;
  const taxScale = s + 5;
  const inCents = rescale(sub, s, 2) + rescale(tax, taxScale, 2);
  return { subtotal: money2(sub, s), tax: money2(tax, taxScale), total: decimalText(inCents, 2) };
}

export type InvoiceError = 'Choose a supplier' | 'Add at least one line' | 'Every line needs a description'
  | 'Enter a valid quantity' | 'Enter a valid unit price' | 'Enter a valid discount' | 'Enter a valid tax percentage'
  | 'Enter a valid issue date';

// The new invoice's body. `charges` is always sent ("0": the form has no field for it) and the due date
// only when given, since the route refuses an absent charge and the database an empty date.
export function invoiceBody(h: InvoiceHead, lines: readonly InvoiceLineForm[]): { body: InvoiceBody } | { error: InvoiceError } {
  if (!h.supplier_id) return { error: 'Choose a supplier' };
  if (!h.issue_date) return { error: 'Enter a valid issue date' };
  if (lines.length === 0) return { error: 'Add at least one line' };
  const out: InvoiceLineBody[] = [];
  for (const l of lines) {
    if (!l.description.trim()) return { error: 'Every line needs a description' };
    if (!isDecimal(l.quantity, { maxPlaces: Q }) || units(l.quantity, Q) <= 0n) return { error: 'Enter a valid quantity' };
    if (!isDecimal(l.unit_price, { maxPlaces: P })) return { error: 'Enter a valid unit price' };
    const line: InvoiceLineBody = { description: l.description.trim(), quantity: num(l.quantity), unit_price: num(l.unit_price) };
    if (l.ingredient_id) line.ingredient_id = l.ingredient_id;
    if (l.discount.trim()) {
      if (!isDecimal(l.discount, { maxPlaces: Q })) return { error: 'Enter a valid discount' };
      line.discount = centsNum(l.discount);
    }
    if (l.tax_pct.trim()) {
      // A percentage of the line, from 0 to 100.
      if (!isDecimal(l.tax_pct, { maxPlaces: 3 }) || units(l.tax_pct, 3) > 100000n) return { error: 'Enter a valid tax percentage' };
      line.tax_pct = num(l.tax_pct);
    }
    out.push(line);
  }
  const body: InvoiceBody = { supplier_id: h.supplier_id, kind: h.kind, issue_date: h.issue_date, charges: '0', lines: out };
  if (h.po_id) body.po_id = h.po_id;
  if (h.supplier_inv_no.trim()) body.supplier_inv_no = h.supplier_inv_no.trim();
  if (h.due_date) body.due_date = h.due_date;
  if (h.notes.trim()) body.notes = h.notes.trim();
  return { body };
}

// A snapshot typed by the user: a JSON object as it stands, any other text as {"text": …}.
export function snapshotOf(text: string): Record<string, unknown> | undefined {
  const v = text.trim();
  if (!v) return undefined;
  try {
    const parsed: unknown = JSON.parse(v);
    if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) return parsed as Record<string, unknown>;
  } catch {
    // Not JSON: kept as the text it is.
  }
  return { text: v };
}

export interface AmendForm {
  kind: 'amendment' | 'credit_note';
  reason: string;
  amount_delta: string;
  before: string;
  after: string;
}

export function amendBody(f: AmendForm): { body: AmendBody } | { error: 'Enter a valid amount change' } {
  const body: AmendBody = { kind: f.kind, reason: f.reason.trim() };
  if (f.amount_delta.trim()) {
    if (!isDecimal(f.amount_delta, { maxPlaces: Q, signed: true })) return { error: 'Enter a valid amount change' };
    body.amount_delta = centsNum(f.amount_delta);
  }
  const before = snapshotOf(f.before);
  const after = snapshotOf(f.after);
  if (before) body.before = before;
  if (after) body.after = after;
  return { body };
}

export interface PaymentForm {
  supplier_id: string;
  method: string;
  reference: string;
  amount: string;
}

export type PaymentError = 'Choose a supplier' | 'Enter a valid amount' | 'Enter a valid amount to apply';

// Only the invoices given an amount above 0 are sent.
export function paymentBody(f: PaymentForm, apply: Readonly<Record<string, string>>): { body: PaymentBody } | { error: PaymentError } {
  if (!f.supplier_id) return { error: 'Choose a supplier' };
  if (!isDecimal(f.amount, { maxPlaces: Q }) || cents(f.amount) <= 0n) return { error: 'Enter a valid amount' };
  const allocations: PaymentBody['allocations'] = [];
  for (const [invoice_id, text] of Object.entries(apply)) {
    if (!text.trim()) continue;
    if (!isDecimal(text, { maxPlaces: Q })) return { error: 'Enter a valid amount to apply' };
    if (cents(text) > 0n) allocations.push({ invoice_id, amount: centsNum(text) });
  }
  const body: PaymentBody = { supplier_id: f.supplier_id, method: f.method, amount: centsNum(f.amount), allocations };
  if (f.reference.trim()) body.reference = f.reference.trim();
  return { body };
}

// What the payment leaves unapplied, with two places (negative when more is applied than paid).
export function unappliedOf(amount: string, apply: Readonly<Record<string, string>>): string {
  let left = cents(amount);
  for (const text of Object.values(apply)) {
    if (isDecimal(text, { maxPlaces: Q }) && cents(text) > 0n) left -= cents(text);
  }
  return money2(left, Q);
}

export interface ReturnLineForm {
  ingredient_id: string;
  quantity: string;
  unit_price: string;
}

export const emptyReturnLine: ReturnLineForm = { ingredient_id: '', quantity: '1', unit_price: '' };

export function returnLineTotal(l: ReturnLineForm): string {
  return money2(units(l.quantity, Q) * units(l.unit_price, P), Q + P);
}

export function returnTotal(lines: readonly ReturnLineForm[]): string {
  return money2(lines.reduce((sum, l) => sum + units(l.quantity, Q) * units(l.unit_price, P), 0n), Q + P);
}

export type ReturnError = 'Choose a supplier' | 'Add at least one line' | 'Enter a valid quantity' | 'Enter a valid unit price';

// The unit price field is sent as the line's unit cost.
export function returnBody(supplierId: string, invoiceId: string, reason: string, lines: readonly ReturnLineForm[]):
  { body: ReturnBody } | { error: ReturnError } {
  if (!supplierId) return { error: 'Choose a supplier' };
  if (lines.length === 0) return { error: 'Add at least one line' };
  const out: ReturnBody['lines'] = [];
  for (const l of lines) {
    if (!isDecimal(l.quantity, { maxPlaces: Q }) || units(l.quantity, Q) <= 0n) return { error: 'Enter a valid quantity' };
    if (!isDecimal(l.unit_price, { maxPlaces: P })) return { error: 'Enter a valid unit price' };
    const line: ReturnBody['lines'][number] = { quantity: num(l.quantity), unit_cost: num(l.unit_price) };
    if (l.ingredient_id) line.ingredient_id = l.ingredient_id;
    out.push(line);
  }
  const body: ReturnBody = { supplier_id: supplierId, lines: out };
  if (invoiceId) body.invoice_id = invoiceId;
  if (reason.trim()) body.reason = reason.trim();
  return { body };
}

// The browser-side search of a loaded page: a row matches when one of its texts holds the words.
export function matches(q: string, ...texts: (string | null | undefined)[]): boolean {
  const needle = q.trim().toLocaleLowerCase();
  if (!needle) return true;
  return texts.some((t) => (t ?? '').toLocaleLowerCase().includes(needle));
}
