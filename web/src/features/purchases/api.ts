// The purchasing area: its calls and query keys. Every key begins with "purchases", the cache name
// that the purchase events refresh.
import { loadAllPages } from '../../api/allPages';
import { api, type ListPayload } from '../../api/client';

export interface POItem {
  id: string;
  ingredient_id: string;
  ingredient_name: string | null;
  quantity: number;
  unit: string;
  unit_cost: number;
  tax_pct: number;
  received_qty: number;
  line_total: number;
}

export interface PurchaseOrder {
  id: string;
  po_number: string;
  supplier_id: string;
  supplier_name: string | null;
  location_id: string;
  location_name: string | null;
  status: string;
  order_date: string;
  expected_date: string | null;
  payment_terms: string | null;
  notes: string | null;
  subtotal: string;
  tax_total: string;
  total: string;
  items?: POItem[];
}

export interface POItemBody {
  ingredient_id: string;
  quantity: number;
  unit?: string;
  unit_cost: number;
  tax_pct?: number;
}

export interface POBody {
  supplier_id: string;
  location_id: string;
  order_date?: string;
  expected_date?: string;
  payment_terms?: string;
  notes?: string;
  items: POItemBody[];
}

export interface ReceiveLineBody {
  po_item_id: string;
  quantity: number;
  unit_cost: number;
  batch_no?: string;
  expires_at?: string;
}

export interface ReceiveBody {
  lines: ReceiveLineBody[];
  notes?: string;
}

// What the pickers offer.
export interface SupplierChoice {
  id: string;
  name: string;
  is_active: boolean;
}
export interface IngredientChoice {
  id: string;
  name: string;
  unit: string;
  avg_cost: string;
}
export interface LocationChoice {
  id: string;
  name: string;
}

interface OverviewPage {
  items: (IngredientChoice & { location_id?: string | null })[];
  locations: LocationChoice[] | null;
}

export const PURCHASES = 'purchases';

export const purchaseKeys = {
  all: [PURCHASES] as const,
  list: () => [PURCHASES, 'list'] as const,
  count: (status: string) => [PURCHASES, 'count', status] as const,
  one: (id: string) => [PURCHASES, 'one', id] as const,
  suppliers: () => [PURCHASES, 'supplier-choices'] as const,
  stock: () => [PURCHASES, 'stock-choices'] as const,
};

export const purchaseEvents = { topics: ['po.*', 'purchase.*'], caches: [PURCHASES] };

export interface POQuery {
  status?: string;
  supplier_id?: string;
  q?: string;
  page?: number;
  per_page?: number;
}

// One row per ingredient: the overview lists an ingredient once for each location that holds it.
export function distinctIngredients(rows: readonly IngredientChoice[]): IngredientChoice[] {
  const seen = new Map<string, IngredientChoice>();
  for (const r of rows) {
    if (!seen.has(r.id)) seen.set(r.id, { id: r.id, name: r.name, unit: r.unit, avg_cost: r.avg_cost });
  }
  return [...seen.values()];
}

export const purchasesApi = {
  list: (params: POQuery) => api.get<ListPayload<PurchaseOrder>>('/purchases', { ...params }),
  get: (id: string) => api.get<PurchaseOrder>(`/purchases/${encodeURIComponent(id)}`),
  create: (body: POBody) => api.post<PurchaseOrder>('/purchases', body),
  send: (id: string) => api.post<PurchaseOrder>(`/purchases/${encodeURIComponent(id)}/send`),
  receive: (id: string, body: ReceiveBody, key: string) =>
    api.post<PurchaseOrder>(`/purchases/${encodeURIComponent(id)}/receive`, body, key),

  // Every supplier, page after page, for the new order's picker.
  supplierChoices: () => loadAllPages((page, perPage) =>
    api.get<ListPayload<SupplierChoice>>('/suppliers', { page, per_page: perPage }).then((p) => p.data)),
  // Every ingredient (page after page of the inventory overview) and the receiving locations.
  stockChoices: async () => {
    let locations: LocationChoice[] = [];
    const rows = await loadAllPages((page, perPage) =>
      api.get<OverviewPage>('/inventory/overview', { page, per_page: perPage }).then((o) => {
        if (page === 1) locations = (o.locations ?? []).map((l) => ({ id: l.id, name: l.name }));
        return o.items ?? [];
      }));
    return { ingredients: distinctIngredients(rows), locations };
  },
};
