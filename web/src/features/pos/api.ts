// Point of sale and cashier: the calls that take an order, and the figures the pages work out
// themselves (cart estimates, change, split lines), all exact. The cashier's list keys begin with
// "pos-cashier", the cache its events refresh; the order view's with "order".
import { api, type ListPayload } from '../../api/client';
import { loadAllPages } from '../../api/allPages';
import { newIdempotencyKey } from '../../api/keys';
import { decimalText, divRound, parseDecimal } from '../../decimal';
import { amountDue, closedForPayment, ORDERS, positive, remainingDue, type Order } from '../../shared/orders/api';

export const POS_CASHIER = 'pos-cashier';
export const cashierKeys = { all: [POS_CASHIER] as const, list: () => [POS_CASHIER, 'list'] as const };
export const cashierEvents = { topics: ['order.*', 'payment.completed'], caches: ['orders', POS_CASHIER, 'order'] };
export const posEvents = { topics: ['order.*', 'payment.completed', 'product.*'], caches: ['products', ORDERS] };
// The cart's order, under the orders cache so that the page's events refresh it.
export const posKeys = { bound: (id: string) => [ORDERS, 'pos-bound', id] as const };

export interface LineModifier {
  group_id: string;
  option_id: string;
  name: string;
  price_delta: string;
}

export interface CartLine {
  key: string;
  product_id: string;
  name: string;
  unit_price: string; // the dining option's price with the chosen options' deltas
  quantity: number;
  modifiers: LineModifier[];
  notes: string;
  sent: boolean; // already placed on the order
}

export interface NewOrder {
  dining_option: string;
  guest_count: number;
  source: string;
  table_id?: string;
  customer_name?: string;
  customer_phone?: string;
  pickup_time?: string;
  delivery_address?: string;
  note?: string;
}

const enc = encodeURIComponent;

export const posApi = {
  create: (body: NewOrder) => api.post<Order>('/orders', body),
  addItems: (id: string, lines: CartLine[]) =>
    api.post<Order>(`/orders/${enc(id)}/items`, {
      items: lines.map((l) => ({
        product_id: l.product_id,
        quantity: l.quantity,
        modifiers: l.modifiers.map((m) => ({ group_id: m.group_id, option_id: m.option_id })),
        ...(l.notes ? { notes: l.notes } : {}),
      })),
    }, newIdempotencyKey()),
  fire: (id: string) => api.post<Order>(`/orders/${enc(id)}/fire`, undefined),
  hold: (id: string) => api.post<Order>(`/orders/${enc(id)}/hold`, {}),
  // Every order the cashier may still take money for, or close, from every page of the list.
  payable: async () => {
    const all = await loadAllPages((page, perPage) =>
      api.get<ListPayload<Order>>('/orders', { page, per_page: perPage }).then((r) => r.data));
    return all.filter((o) => isPayable(o) || isClosable(o));
  },
};

const FOUR = 4;
const units = (text: string | number | null | undefined) => parseDecimal(text ?? '0', FOUR) ?? 0n;
const text4 = (u: bigint) => decimalText(u, FOUR);

export function isPayable(o: Pick<Order, 'status' | 'total' | 'paid_amount'>): boolean {
  return positive(amountDue(o));
}

// Reopened and left at what it had paid: nothing is owed, yet the order is still open, and a capture of
// nothing closes it again. Only the statuses of an order still being served: a prepaid takeaway the
// kitchen made ready stays closed.
const serving = ['open', 'held', 'new', 'in_kitchen', 'preparing', 'ready'];
export function isClosable(o: Pick<Order, 'status' | 'total' | 'paid_amount'>): boolean {
  return serving.includes(o.status) && !closedForPayment(o) && positive(o.paid_amount) && !positive(remainingDue(o));
}

// The order's lines that were never sent to the kitchen (voided and comped ones never go).
export function unsentLines(o: Pick<Order, 'items'>): number {
  return (o.items ?? []).filter((i) => i.status === 'new' && !i.fired_at).length;
}

// The line's unit price for the dining option: takeaway and delivery prices fall back to the base.
export function priceFor(p: { price: string; takeaway_price: string | null; delivery_price: string | null },
  dining: string): string {
  if (dining === 'takeaway' && p.takeaway_price) return p.takeaway_price;
  if (dining === 'delivery' && p.delivery_price) return p.delivery_price;
  return p.price;
}

export interface Estimate {
  subtotal: string;
  packaging: string;
  tax: string;
  total: string;
}

// The cart's labelled estimates: 0.50 packaging off the premises, 8.5 % tax of the subtotal.
export function estimate(lines: Pick<CartLine, 'unit_price' | 'quantity'>[], dining: string): Estimate {
  const subtotal = lines.reduce((s, l) => s + units(l.unit_price) * BigInt(Math.max(1, Math.round(l.quantity))), 0n);
  const packaging = lines.length > 0 && dining !== 'dine_in' ? 5000n : 0n;
  const tax = divRound(divRound(subtotal * 85n, 1000n), 100n) * 100n; // to the cent
  return { subtotal: text4(subtotal), packaging: text4(packaging), tax: text4(tax), total: text4(subtotal + packaging + tax) };
}

// Cash: the payment takes the smaller of the due and the tender; the rest of the tender is change.
export function cashAmount(due: string, tendered: string): string {
  const d = units(due);
  const t = units(tendered);
  return text4(t < d ? t : d);
}
export function changeFor(due: string, tendered: string): string {
  return text4(units(tendered) - units(cashAmount(due, tendered)));
}

// A split line above 0 and at most the due (a tenth of a cent of slack): null when it may be sent.
export function splitLineProblem(line: string, due: string): 'empty' | 'exceeds' | null {
  const l = parseDecimal(line, FOUR);
  if (l === null || l <= 0n) return 'empty';
  if (l > units(due) + 10n) return 'exceeds';
  return null;
}

export const moneyText = (v: string | number) => decimalText(units(v), FOUR, 2);

// A version 4 UUID for the parts of one split bill, from the browser's random source: randomUUID needs
// a secure context, which a till opened over plain HTTP on the restaurant's network is not.
export function newSplitGroup(): string {
  const b = globalThis.crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}
