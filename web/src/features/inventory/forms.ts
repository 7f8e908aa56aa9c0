// What the stock pages send: receipt, waste, adjustment, count and transfer bodies built from their
// forms, with the page-side checks made before any request. Quantities travel as JSON numbers; a
// checked decimal text of at most four places reads back from its number exactly.
import { decimalText, isDecimal, parseDecimal } from '../../decimal';
import type { OverviewRow } from './api';
import { t } from './i18n';

export const WASTE_REASONS = ['spoilage', 'prep_loss', 'overproduction', 'burnt_damaged', 'customer_return',
  'count_variance', 'other'] as const;

// Quantities are NUMERIC(14,4), costs NUMERIC(18,6).
const QTY = 4;
const COST = 6;

const positive = (text: string) => isDecimal(text, { maxPlaces: QTY }) && parseDecimal(text, QTY)! > 0n;
const asNumber = (text: string) => Number(text.trim());

function need(ok: unknown, message: string): void {
  if (!ok) throw new Error(message);
}

export interface ReceiveLineForm {
  key: string;
  ingredient_id: string;
  quantity: string;
  unit_cost: string;
  expires_at: string;
}

export function receiveBody(locationId: string, lines: ReceiveLineForm[]) {
  need(locationId, t('Choose a location'));
  need(lines.length > 0, t('Add at least one line'));
  return {
    location_id: locationId,
    lines: lines.map((l) => {
      need(l.ingredient_id, t('Choose an ingredient for every line'));
      need(positive(l.quantity), t('Enter a quantity above zero'));
      need(isDecimal(l.unit_cost, { maxPlaces: COST }), t('Enter a valid unit cost'));
      return {
        ingredient_id: l.ingredient_id,
        quantity: asNumber(l.quantity),
        unit_cost: asNumber(l.unit_cost),
        ...(l.expires_at ? { expires_at: l.expires_at } : {}),
      };
    }),
  };
}

export interface WasteForm {
  ingredient_id: string;
  location_id: string;
  quantity: string;
  reason: string;
  note: string;
}

// The Waste page also sends the note when one is given; the quick action has none.
export function wasteBody(f: WasteForm) {
  need(f.ingredient_id, t('Choose an ingredient'));
  need(f.location_id, t('Choose a location'));
  need(positive(f.quantity), t('Enter a quantity above zero'));
  need((WASTE_REASONS as readonly string[]).includes(f.reason), t('Choose a reason'));
  return {
    ingredient_id: f.ingredient_id,
    location_id: f.location_id,
    quantity: asNumber(f.quantity),
    reason: f.reason,
    ...(f.note.trim() ? { note: f.note.trim() } : {}),
  };
}

export interface AdjustForm {
  ingredient_id: string;
  location_id: string;
  delta: string;
  reason: string;
}

export function adjustBody(f: AdjustForm) {
  need(f.ingredient_id, t('Choose an ingredient'));
  need(f.location_id, t('Choose a location'));
  const ok = isDecimal(f.delta, { maxPlaces: QTY, signed: true }) && parseDecimal(f.delta, QTY) !== 0n;
  need(ok, t('Enter a quantity other than zero'));
  return { ingredient_id: f.ingredient_id, location_id: f.location_id, delta: asNumber(f.delta), reason: f.reason.trim() };
}

// Counted minus on hand, four places; null while nothing valid is counted.
export function variance(onHand: string, counted: string): string | null {
  if (!isDecimal(counted, { maxPlaces: QTY })) return null;
  const c = parseDecimal(counted, QTY)!;
  const h = parseDecimal(onHand, QTY) ?? 0n;
  return decimalText(c - h, QTY);
}

// Only the items given a count are sent.
export function countBody(locationId: string, note: string, counted: Record<string, string>) {
  need(locationId, t('Choose a location'));
  const lines = Object.entries(counted)
    .filter(([, text]) => text.trim() !== '')
    .map(([ingredient_id, text]) => {
      need(isDecimal(text, { maxPlaces: QTY }), t('Enter a valid count'));
      return { ingredient_id, counted_qty: asNumber(text) };
    });
  need(lines.length > 0, t('Enter at least one count'));
  return { location_id: locationId, ...(note.trim() ? { note: note.trim() } : {}), lines };
}

// The rows of a count sheet: what the overview holds at the location.
export function sheetAt(rows: OverviewRow[], locationId: string): OverviewRow[] {
  return locationId ? rows.filter((r) => r.location_id === locationId) : [];
}

export interface TransferLineForm {
  key: string;
  ingredient_id: string;
  quantity: string;
}

export interface TransferForm {
  from_location: string;
  to_location: string;
  expected_date: string;
  notes: string;
  lines: TransferLineForm[];
}

export function transferBody(f: TransferForm) {
  need(f.from_location && f.to_location, t('Choose both locations'));
  need(f.from_location !== f.to_location, t('Source and destination must differ'));
  need(f.lines.length > 0, t('Add at least one line'));
  return {
    from_location: f.from_location,
    to_location: f.to_location,
    ...(f.expected_date ? { expected_date: f.expected_date } : {}),
    ...(f.notes.trim() ? { notes: f.notes.trim() } : {}),
    items: f.lines.map((l) => {
      need(l.ingredient_id, t('Choose an ingredient for every line'));
      need(positive(l.quantity), t('Enter a quantity above zero'));
      return { ingredient_id: l.ingredient_id, quantity: asNumber(l.quantity) };
    }),
  };
}

// The value of the stock: on hand times the average cost, exactly, to two places.
export function stockValue(onHand: string, avgCost: string): string {
  const q = parseDecimal(onHand, QTY) ?? 0n;
  const c = parseDecimal(avgCost, COST) ?? 0n;
  return decimalText(q * c, QTY + COST, 2);
}

let lineCounter = 0;
export const lineKey = () => `s${++lineCounter}`;
