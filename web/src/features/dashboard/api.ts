// The dashboards: their calls and query keys. The overview's keys begin with "dashboard" and the manager
// view's with "manager", the cache names their events refresh. Lists are null when the server could not
// read them.
import { api } from '../../api/client';

export interface Kpis {
  total_sales: number;
  orders: number;
  avg_order_value: number;
  net_profit: number;
  food_cost_pct: number;
  open_tables: number;
  takeaway_orders: number;
  delivery_orders: number;
  delta_sales: number;
  delta_orders: number;
  staff_on_shift: number;
  kitchen_load: number;
  labor_cost: number;
}

export interface TrendPoint { date: string; sales: number; orders: number }
export interface ChannelSlice { channel: string; value: number; count: number }
export interface CategorySlice { category: string; value: number }
export interface TopItem { product_id: string; name: string; quantity: number; revenue: number }
export interface LowStock { ingredient_id: string; name: string; on_hand: string; reorder_point: string; unit: string }
export interface UpcomingRes {
  id: string;
  guest_name: string;
  party_size: number;
  start_at: string;
  table_name: string | null;
  status: string;
}
export interface RecentOrder {
  order_id: string;
  order_no: string;
  created_at: string;
  dining_option: string;
  customer_name: string | null;
  server_name: string | null;
  total: string;
  status: string;
}
export interface ApprovalRow {
  id: string;
  action: string;
  entity_type: string;
  entity_id: string;
  payload: unknown;
  reason: string;
  requested_by_name: string;
  created_at: string;
}
export interface StaffRow { user_id: string; name: string; role: string | null; orders: number; sales: number; tips: number }

export interface Overview {
  kpis: Kpis;
  sales_trend: TrendPoint[] | null;
  channels: ChannelSlice[] | null;
  categories: CategorySlice[] | null;
  top_items: TopItem[] | null;
  low_stock: LowStock[] | null;
  upcoming_reservations: UpcomingRes[] | null;
  recent_orders: RecentOrder[] | null;
}

export interface ManagerView {
  kpis: Kpis;
  sales_trend: TrendPoint[] | null;
  top_items: TopItem[] | null;
  low_stock: LowStock[] | null;
  approvals: ApprovalRow[] | null;
  staff: StaffRow[] | null;
  recent_orders: RecentOrder[] | null;
}

export type Decision = 'approved' | 'rejected';

export const DASHBOARD = 'dashboard';
export const MANAGER = 'manager';

export const dashboardKeys = { all: [DASHBOARD] as const, overview: () => [DASHBOARD, 'overview'] as const };
export const managerKeys = { all: [MANAGER] as const, view: () => [MANAGER, 'view'] as const };

export const dashboardEvents = { topics: ['order.*', 'payment.completed', 'reservation.*', 'inventory.*'], caches: [DASHBOARD] };
export const managerEvents = { topics: ['approval.*', 'order.*', 'payment.completed'], caches: [MANAGER] };

// Both views are called without a date range: the server's whole span.
export const dashboardApi = {
  overview: () => api.get<Overview>('/dashboard'),
  manager: () => api.get<ManagerView>('/manager'),
  decide: (id: string, decision: Decision) =>
    api.post<void>(`/approvals/${encodeURIComponent(id)}/decide`, { decision, note: '' }),
};
