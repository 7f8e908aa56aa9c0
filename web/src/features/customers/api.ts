// The customer directory: its calls and query keys. Every key begins with "customers", the cache that
// the pages' events refresh; the insights panel keeps its own, so that no event asks for it again.
import { api, type ListPayload } from '../../api/client';

export const SEGMENTS = ['vip', 'frequent', 'new', 'at_risk', 'inactive'] as const;
export type Segment = (typeof SEGMENTS)[number];

export interface Customer {
  id: string;
  name: string;
  email: string | null;
  phone: string | null;
  segment: string;
  total_visits: number;
  total_spend: string;
  last_visit_at: string | null;
  preferences: Record<string, unknown> | null;
  notes: string | null;
  avg_order: string;
}

// The body of a new customer: texts only when given, empty preferences.
export interface NewCustomer {
  name: string;
  email?: string;
  phone?: string;
  segment: string;
  notes?: string;
  preferences: Record<string, unknown>;
}

export interface HistoryRow {
  order_id: string;
  order_no: string;
  date: string;
  total: string;
  status: string;
  dining_option: string;
}

export interface CustomerKPI {
  total: number;
  new: number;
  returning: number;
  avg_spend: number;
}

export interface Insight {
  title: string;
  body: string;
  tone: string;
  action?: string;
  action_label?: string;
  source?: string;
}

export interface InsightsAnswer {
  available: boolean;
  message?: string;
  result?: { summary: string; insights: Insight[]; provider?: string; model?: string };
}

export const CUSTOMERS = 'customers';

export const customerKeys = {
  all: [CUSTOMERS] as const,
  list: () => [CUSTOMERS, 'list'] as const,
  kpi: () => [CUSTOMERS, 'kpi'] as const,
  one: (id: string) => [CUSTOMERS, 'one', id] as const,
  history: (id: string) => [CUSTOMERS, 'history', id] as const,
  insights: () => ['customer-insights'] as const,
};

export const customerEvents = {
  list: { topics: ['customer.*'], caches: [CUSTOMERS] },
  profile: { topics: ['customer.*', 'order.*'], caches: [CUSTOMERS] },
};

export interface CustomerQuery {
  q?: string;
  segment?: string;
  page?: number;
  per_page?: number;
}

const path = (id: string) => `/customers/${encodeURIComponent(id)}`;

export const customersApi = {
  list: (params: CustomerQuery) => api.get<ListPayload<Customer>>('/customers', { ...params }),
  kpi: () => api.get<CustomerKPI>('/customers/kpi'),
  get: (id: string) => api.get<Customer>(path(id)),
  history: (id: string, params: { page: number; per_page: number }) =>
    api.get<ListPayload<HistoryRow>>(`${path(id)}/history`, params),
  create: (body: NewCustomer) => api.post<Customer>('/customers', body),
  // Replaces every saved field of the customer.
  update: (id: string, body: Customer) => api.put<Customer>(path(id), body),
  insights: () => api.post<InsightsAnswer>('/ai/insights', { feature: 'customer_summary' }),
};
