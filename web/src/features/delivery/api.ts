// Delivery tasks: their calls and query keys. Every key begins with "delivery", the cache that the
// page's events refresh.
import { api, type ListPayload } from '../../api/client';
import { loadAllPages } from '../../api/allPages';
import type { Employee } from '../../shared/staff/api';
import type { Order } from '../../shared/orders/api';

export interface Task {
  id: string;
  order_id: string;
  order_no: string;
  customer_name: string | null;
  address: string | null;
  contact_phone: string | null;
  eta: string | null;
  status: string;
  notes: string | null;
  issue_reason: string | null;
  driver_id: string;
  driver_name: string;
  payment_status: string;
  amount: string;
  pickup_time: string | null;
  order_status: string;
}

export interface DeliveryKPI {
  active: number;
  ready_for_pickup: number;
  picked_up: number;
  out_for_delivery: number;
  delivered: number;
  delayed: number;
}

export interface AssignBody {
  order_id: string;
  driver_id: string;
  address: string;
  phone?: string;
  eta?: string;
  notes?: string;
}

export const DELIVERY = 'delivery';

export const deliveryKeys = {
  all: [DELIVERY] as const,
  kpi: () => [DELIVERY, 'kpi'] as const,
  tasks: (status: string, driver: string) => [DELIVERY, 'tasks', status, driver] as const,
  drivers: () => [DELIVERY, 'drivers'] as const,
  readyOrders: () => [DELIVERY, 'ready-orders'] as const,
};

export const deliveryEvents = { topics: ['delivery.*', 'order.*'], caches: [DELIVERY] };

export const deliveryApi = {
  kpi: () => api.get<DeliveryKPI>('/delivery/kpi'),
  tasks: (params: { status?: string; driver_id?: string }) => api.get<Task[]>('/delivery/tasks', params),
  assign: (body: AssignBody) => api.post<Task>('/delivery/assign', body),
  step: (id: string, status: string, issueReason?: string) =>
    api.post<Task>(`/delivery/tasks/${encodeURIComponent(id)}/status`,
      issueReason ? { status, issue_reason: issueReason } : { status }),
  // Every employee, page by page, for the driver picker.
  employees: () => loadAllPages((page, perPage) =>
    api.get<ListPayload<Employee>>('/employees', { page, per_page: perPage }).then((p) => p.data)),
  // The delivery orders the kitchen has finished: plain ready, and ready for delivery.
  readyOrders: async () => {
    const one = (status: string) => loadAllPages((page, perPage) =>
      api.get<ListPayload<Order>>('/orders', { dining_option: 'delivery', status, page, per_page: perPage })
        .then((p) => p.data));
    const [ready, forDelivery] = await Promise.all([one('ready'), one('ready_for_delivery')]);
    return [...ready, ...forDelivery];
  },
};
