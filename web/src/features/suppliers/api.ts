// The suppliers area: its calls and query keys. Every key begins with "suppliers".
import { loadAllPages } from '../../api/allPages';
import { api, type ListPayload } from '../../api/client';
import { SUPPLIERS } from '../../shared/purchasing/api';

export interface Supplier {
  id: string;
  name: string;
  category: string | null;
  contact_name: string | null;
  email: string | null;
  phone: string | null;
  address: string | null;
  lead_days: number;
  rating: string | null;
  is_active: boolean;
  notes: string | null;
  outstanding: string;
  total_purchases: string;
  last_purchase_at: string | null;
  open_pos: number;
}

// What the saving routes take (both replace every saved column).
export interface SupplierBody {
  name: string;
  category?: string;
  contact_name?: string;
  email?: string;
  phone?: string;
  address?: string;
  lead_days: number;
  rating?: string;
  notes?: string;
  is_active: boolean;
}

export const supplierKeys = {
  all: [SUPPLIERS] as const,
  list: () => [SUPPLIERS, 'list'] as const,
  every: () => [SUPPLIERS, 'every'] as const,
  one: (id: string) => [SUPPLIERS, 'one', id] as const,
};

export interface SupplierQuery {
  q?: string;
  category?: string;
  page?: number;
  per_page?: number;
}

export const suppliersApi = {
  list: (params: SupplierQuery) => api.get<ListPayload<Supplier>>('/suppliers', { ...params }),
  // Every supplier, page after page.
  every: () => loadAllPages((page, perPage) =>
    suppliersApi.list({ page, per_page: perPage }).then((p) => p.data)),
  get: (id: string) => api.get<Supplier>(`/suppliers/${encodeURIComponent(id)}`),
  create: (body: SupplierBody) => api.post<Supplier>('/suppliers', body),
  update: (id: string, body: SupplierBody) => api.put<Supplier>(`/suppliers/${encodeURIComponent(id)}`, body),
};

// The distinct categories, sorted, for the list's filter.
export function categoriesOf(suppliers: readonly Supplier[]): string[] {
  const set = new Set<string>();
  for (const s of suppliers) if (s.category) set.add(s.category);
  return [...set].sort((a, b) => a.localeCompare(b));
}
