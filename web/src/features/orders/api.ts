// The order list and order view: the list's calls and filters and the lifecycle actions. The records,
// keys and money calls that other pages share are the shared orders module's.
import { api, type ListPayload, type Params } from '../../api/client';
import { downloadCSV } from '../../api/csv';
import { orderApi, orderTopics, ORDER, ORDERS, type Order } from '../../shared/orders/api';

// What the list sends; empty values are left out of the request.
export interface OrderFilters {
  dining_option: string;
  status: string;
  q: string;
}

export const orderListEvents = { topics: orderTopics, caches: [ORDERS] };
export const orderDetailEvents = { topics: orderTopics, caches: [ORDER] };

export const ordersApi = {
  list: (params: Params) => api.get<ListPayload<Order>>('/orders', params),
  get: orderApi.get,
  exportCSV: (params: Params) => downloadCSV('orders.csv', '/orders', params),
  fire: (id: string) => api.post<Order>(`/orders/${encodeURIComponent(id)}/fire`, {}, `fire-${id}`),
  hold: (id: string) => api.post<Order>(`/orders/${encodeURIComponent(id)}/hold`, {}),
  unhold: (id: string) => api.post<Order>(`/orders/${encodeURIComponent(id)}/unhold`, {}),
  reopen: (id: string) => api.post<Order>(`/orders/${encodeURIComponent(id)}/reopen`, {}),
  cancel: (id: string, reason: string) => api.post<Order>(`/orders/${encodeURIComponent(id)}/cancel`, { reason }),
};

export type LifecycleAction = 'fire' | 'hold' | 'resume' | 'reopen' | 'cancel';

// Which lifecycle actions the order offers to a user holding `can`'s codes. A held order or one the
// kitchen has offers Send to Kitchen too while it carries unsent lines (a second course), and so does
// one paid before its food was sent (a prepaid takeaway): it stays paid and still goes to the kitchen.
export function lifecycleActions(o: Pick<Order, 'status' | 'items'>, can: (code: string) => boolean): Set<LifecycleAction> {
  const out = new Set<LifecycleAction>();
  const unsent = (o.items ?? []).some((i) => i.status === 'new');
  const refire = ['held', 'in_kitchen', 'preparing', 'ready', 'completed', 'paid'].includes(o.status) && unsent;
  if (can('orders.fire') && (o.status === 'open' || refire)) out.add('fire');
  if (can('orders.edit') && o.status === 'open') out.add('hold');
  if (can('orders.edit') && o.status === 'held') out.add('resume');
  if (can('order.reopen') && o.status === 'completed') out.add('reopen');
  if (can('order.cancel') && o.status !== 'cancelled' && o.status !== 'completed') out.add('cancel');
  return out;
}

export const diningOptions = ['dine_in', 'takeaway', 'delivery'] as const;
export const statusChoices = ['open', 'held', 'in_kitchen', 'ready', 'completed', 'cancelled'] as const;

export function isPartlyPaid(o: Pick<Order, 'payment_status'>): boolean {
  return o.payment_status === 'partially_paid';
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
