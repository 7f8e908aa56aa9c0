// Orders as every page that shows one reads them: the records of the order view, its query keys, the
// money calls on an order (payments, refunds, discounts, voids) and what an order still owes, worked
// out exactly. The list's keys begin with "orders" and one order's with "order", the cache names their
// events refresh.
import { api } from '../../api/client';
import { newIdempotencyKey } from '../../api/keys';
import { decimalText, parseDecimal } from '../../decimal';

export interface PricedModifier {
  group?: string;
  option?: string;
  price_delta?: number;
}

export interface OrderItem {
  id: string;
  product_id: string;
  name: string;
  unit_price: string;
  quantity: number;
  modifiers: PricedModifier[] | null;
  notes: string | null;
  status: string;
  station_id: string | null;
  is_comp: boolean;
  discount: string;
  line_total: string;
  fired_at: string | null;
}

export interface Payment {
  id: string;
  method: string;
  amount: string;
  tip: string;
  change_due: string;
  status: string;
  received_by: string | null;
  created_at: string;
}

export interface Ticket {
  id: string;
  station_id: string;
  station_name: string | null;
  status: string;
  fired_at: string;
}

export interface OrderEvent {
  id: number;
  event: string;
  payload: Record<string, unknown> | null;
  actor_name: string | null;
  created_at: string;
}

export interface Order {
  id: string;
  order_no: string;
  dining_option: string;
  status: string;
  payment_status: string;
  table_id: string | null;
  table_name: string | null;
  customer_id: string | null;
  customer_name: string | null;
  customer_phone: string | null;
  guest_count: number | null;
  server_id: string | null;
  server_name: string | null;
  source: string;
  pickup_time: string | null;
  delivery_address: string | null;
  delivery_notes: string | null;
  delivery_eta: string | null;
  driver_id: string | null;
  driver_name: string | null;
  currency: string;
  subtotal: string;
  discount_total: string;
  service_charge: string;
  tax_total: string;
  packaging_fee: string;
  rounding: string;
  total: string;
  paid_amount: string;
  note: string | null;
  kitchen_note: string | null;
  opened_at: string;
  fired_at: string | null;
  completed_at: string | null;
  items?: OrderItem[];
  payments?: Payment[];
  tickets?: Ticket[];
  events?: OrderEvent[];
}

export const ORDERS = 'orders';
export const ORDER = 'order';

export const orderKeys = {
  all: [ORDERS] as const,
  list: () => [ORDERS, 'list'] as const,
  detail: (id: string) => [ORDER, id] as const,
};

// The order pages follow every order topic and completed payments.
export const orderTopics = ['order.*', 'payment.completed'];

export interface PaymentInput {
  method: string;
  amount: string;
  amount_tendered?: string;
  split_group?: string;
  payer_label?: string;
}

export interface PaymentResult {
  id: string;
  order_id: string;
  method: string;
  amount: number;
  tip: number;
  change_due: number;
  status: string;
  total_paid: number;
  order_total: number;
  payment_status: string;
}

const enc = encodeURIComponent;
// Money goes out as a JSON number in cents, rounded half away from zero as the server would round it,
// so that what a page shows as sent is what is recorded.
export const cents = (text: string) => Number(decimalText(parseDecimal(text, 2) ?? 0n, 2));

export const orderApi = {
  get: (id: string) => api.get<Order>(`/orders/${enc(id)}`),
  // A fresh key per attempt: two equal legs of a split are two payments.
  pay: (id: string, p: PaymentInput) =>
    api.post<PaymentResult>(`/orders/${enc(id)}/payments`, {
      method: p.method,
      amount: cents(p.amount),
      ...(p.amount_tendered !== undefined ? { amount_tendered: cents(p.amount_tendered) } : {}),
      ...(p.split_group ? { split_group: p.split_group } : {}),
      ...(p.payer_label ? { payer_label: p.payer_label } : {}),
    }, newIdempotencyKey()),
  refund: (id: string, paymentId: string, amount: string, reason: string) =>
    api.post<PaymentResult>(`/orders/${enc(id)}/payments/refund`, { payment_id: paymentId, amount: cents(amount), reason }),
  discount: (id: string, body: Record<string, unknown>) => api.post<Order>(`/orders/${enc(id)}/discount`, body),
  voidItem: (id: string, itemId: string) =>
    api.post<Order>(`/orders/${enc(id)}/void-item`, { order_item_id: itemId, reason: '' }),
};

const FOUR = 4;
const units = (text: string | number | null | undefined) => parseDecimal(text ?? '0', FOUR) ?? 0n;
const text4 = (u: bigint) => decimalText(u, FOUR);

// Total less what was paid, never below 0, as a decimal text.
export function remainingDue(o: Pick<Order, 'total' | 'paid_amount'>): string {
  const due = units(o.total) - units(o.paid_amount);
  return text4(due > 0n ? due : 0n);
}

// A completed, refunded or cancelled order takes no more money: a refund lowers what was paid, it does not
// leave the guest owing.
export function closedForPayment(o: Pick<Order, 'status'>): boolean {
  return o.status === 'completed' || o.status === 'refunded' || o.status === 'cancelled';
}

// What the order still owes: nothing once it is closed for payment.
export function amountDue(o: Pick<Order, 'status' | 'total' | 'paid_amount'>): string {
  return closedForPayment(o) ? text4(0n) : remainingDue(o);
}

// What the guest paid in all, what went back and what the order keeps: the payments' amounts, their sum
// less the paid amount (which refunds lower), and the paid amount.
export function paidRefundedNet(o: Pick<Order, 'paid_amount' | 'payments'>): { paid: string; refunded: string; net: string } {
  const paid = (o.payments ?? []).reduce((sum, p) => sum + units(p.amount), 0n);
  const net = units(o.paid_amount);
  return { paid: text4(paid), refunded: text4(paid > net ? paid - net : 0n), net: text4(net) };
}

// An amount of money above 0 once in cents.
export function positive(text: string): boolean {
  const v = parseDecimal(text, 2);
  return v !== null && v > 0n;
}

// The due, 20, 50 and 100, keeping those not below the due, at most three.
export function quickAmounts(due: string): string[] {
  const d = units(due);
  const out = [d, 200000n, 500000n, 1000000n].filter((v, i, all) => v >= d && all.indexOf(v) === i);
  return out.slice(0, 3).map(text4);
}

// The chosen options' names, as a line shows them.
export function optionNames(modifiers: PricedModifier[] | null | undefined): string {
  return (modifiers ?? [])
    .map((m) => m.option)
    .filter((name): name is string => typeof name === 'string' && name !== '')
    .join(' · ');
}

export function newestFirst(events: OrderEvent[] | undefined): OrderEvent[] {
  return [...(events ?? [])].sort((a, b) => b.id - a.id);
}
