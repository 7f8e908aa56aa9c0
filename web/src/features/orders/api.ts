// The orders area: its calls, query keys and the small rules its pages share. The list's keys begin
// with "orders" and the single order's with "order", the cache names its events refresh.
import { api, type ListPayload, type Params } from '../../api/client';
import { downloadCSV } from '../../api/csv';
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

// What the list sends; empty values are left out of the request.
export interface OrderFilters {
  dining_option: string;
  status: string;
  q: string;
}

export const ORDERS = 'orders';
export const ORDER = 'order';

export const orderKeys = {
  all: [ORDERS] as const,
  list: () => [ORDERS, 'list'] as const,
  detail: (id: string) => [ORDER, id] as const,
};

// Both pages follow every order topic and completed payments.
export const orderTopics = ['order.*', 'payment.completed'];
export const orderListEvents = { topics: orderTopics, caches: [ORDERS] };
export const orderDetailEvents = { topics: orderTopics, caches: [ORDER] };

export const ordersApi = {
  list: (params: Params) => api.get<ListPayload<Order>>('/orders', params),
  get: (id: string) => api.get<Order>(`/orders/${encodeURIComponent(id)}`),
  exportCSV: (params: Params) => downloadCSV('orders.csv', '/orders', params),
  fire: (id: string) => api.post<Order>(`/orders/${encodeURIComponent(id)}/fire`, {}, `fire-${id}`),
  hold: (id: string) => api.post<Order>(`/orders/${encodeURIComponent(id)}/hold`, {}),
  unhold: (id: string) => api.post<Order>(`/orders/${encodeURIComponent(id)}/unhold`, {}),
  reopen: (id: string) => api.post<Order>(`/orders/${encodeURIComponent(id)}/reopen`, {}),
  cancel: (id: string, reason: string) => api.post<Order>(`/orders/${encodeURIComponent(id)}/cancel`, { reason }),
};

export type LifecycleAction = 'fire' | 'hold' | 'resume' | 'reopen' | 'cancel';

// Which lifecycle actions the order offers to a user holding `can`'s codes. A held order or one the
// kitchen has offers Send to Kitchen too while it carries unsent lines (a second course).
export function lifecycleActions(o: Pick<Order, 'status' | 'items'>, can: (code: string) => boolean): Set<LifecycleAction> {
  const out = new Set<LifecycleAction>();
  const unsent = (o.items ?? []).some((i) => i.status === 'new');
  const refire = ['held', 'in_kitchen', 'preparing', 'ready'].includes(o.status) && unsent;
  if (can('orders.fire') && (o.status === 'open' || refire)) out.add('fire');
  if (can('orders.edit') && o.status === 'open') out.add('hold');
  if (can('orders.edit') && o.status === 'held') out.add('resume');
  if (can('order.reopen') && o.status === 'completed') out.add('reopen');
  if (can('order.cancel') && o.status !== 'cancelled' && o.status !== 'completed') out.add('cancel');
  return out;
}

export const diningOptions = ['dine_in', 'takeaway', 'delivery'] as const;
export const statusChoices = ['open', 'held', 'in_kitchen', 'ready', 'completed', 'cancelled'] as const;

// Total less what was paid, never below 0, as a decimal text (worked out exactly).
export function remainingDue(o: Pick<Order, 'total' | 'paid_amount'>): string {
  const due = (parseDecimal(o.total, 4) ?? 0n) - (parseDecimal(o.paid_amount, 4) ?? 0n);
  return decimalText(due > 0n ? due : 0n, 4);
}

export function isPartlyPaid(o: Pick<Order, 'payment_status'>): boolean {
  return o.payment_status === 'partially_paid';
}

// The chosen options' names, as a line shows them.
export function optionNames(modifiers: PricedModifier[] | null | undefined): string {
  return (modifiers ?? [])
    .map((m) => m.option)
    .filter((name): name is string => typeof name === 'string' && name !== '')
    .join(' · ');
}

// The browser's own calendar day of a database timestamp ("2025-03-09 14:02:03.12+01").
export function localDay(stamp: string): string {
  const d = new Date(stamp.replace(' ', 'T').replace(/([+-]\d\d)$/, '$1:00'));
  if (Number.isNaN(d.getTime())) return '';
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// The rows of the page opened within the days from..to (either may be empty), in the browser's time.
export function withinDays<T extends Pick<Order, 'opened_at'>>(rows: T[], from: string, to: string): T[] {
  if (!from && !to) return rows;
  return rows.filter((o) => {
    const day = localDay(o.opened_at);
    return day !== '' && (!from || day >= from) && (!to || day <= to);
  });
}

export function newestFirst(events: OrderEvent[] | undefined): OrderEvent[] {
  return [...(events ?? [])].sort((a, b) => b.id - a.id);
}
