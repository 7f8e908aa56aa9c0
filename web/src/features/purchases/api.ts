// The purchasing area: its calls and query keys. Every key begins with "purchases", the cache name
// that the purchase events refresh.
import type { QueryClient } from '@tanstack/react-query';
import { loadAllPages } from '../../api/allPages';
import { api, type ListPayload } from '../../api/client';
import {
  purchasingApi, PURCHASES, SUPPLIERS, type PurchaseOrder, type SupplierInvoice, type SupplierPayment,
} from '../../shared/purchasing/api';

export {
  agingBuckets, agingTotals, purchaseEvents, purchaseKeys, type InvoiceLine, type POItem, type PurchaseOrder,
  type SupplierInvoice, type SupplierPayment,
} from '../../shared/purchasing/api';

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

// --- supplier accounts ---

export interface InvoiceLineBody {
  ingredient_id?: string;
  description: string;
  quantity: number;
  unit_price: number;
  discount?: number;
  tax_pct?: number;
}

export interface InvoiceBody {
  supplier_id: string;
  supplier_inv_no?: string;
  po_id?: string;
  kind: string;
  issue_date: string;
  due_date?: string;
  charges: string;
  notes?: string;
  lines: InvoiceLineBody[];
}

export interface AmendBody {
  kind: 'amendment' | 'credit_note';
  reason: string;
  amount_delta?: number;
  before?: Record<string, unknown>;
  after?: Record<string, unknown>;
}

export interface PaymentBody {
  supplier_id: string;
  method: string;
  reference?: string;
  amount: number;
  allocations: { invoice_id: string; amount: number }[];
}

export interface ReturnRow {
  id: string;
  supplier_id: string;
  supplier_name: string | null;
  invoice_id: string | null;
  status: string;
  total: string;
  reason: string;
  created_at: string;
}

export interface ReturnBody {
  supplier_id: string;
  invoice_id?: string;
  reason?: string;
  lines: { ingredient_id?: string; quantity: number; unit_cost: number }[];
}

// After a change to a supplier's account: its documents and its figures (the supplier's outstanding).
export function refreshAccounts(qc: QueryClient): Promise<unknown> {
  return Promise.all([qc.invalidateQueries({ queryKey: [PURCHASES] }), qc.invalidateQueries({ queryKey: [SUPPLIERS] })]);
}

// One row per ingredient: the overview lists an ingredient once for each location that holds it.
export function distinctIngredients(rows: readonly IngredientChoice[]): IngredientChoice[] {
  const seen = new Map<string, IngredientChoice>();
  for (const r of rows) {
    if (!seen.has(r.id)) seen.set(r.id, { id: r.id, name: r.name, unit: r.unit, avg_cost: r.avg_cost });
  }
  return [...seen.values()];
}

// Every page of a list, for a picker.
const everyRow = <T,>(path: string, params: Record<string, string>) => loadAllPages((page, perPage) =>
  api.get<ListPayload<T>>(path, { ...params, page, per_page: perPage }).then((p) => p.data));

export const purchasesApi = {
  ...purchasingApi,
  get: (id: string) => api.get<PurchaseOrder>(`/purchases/${encodeURIComponent(id)}`),
  create: (body: POBody) => api.post<PurchaseOrder>('/purchases', body),
  send: (id: string) => api.post<PurchaseOrder>(`/purchases/${encodeURIComponent(id)}/send`),
  receive: (id: string, body: ReceiveBody, key: string) =>
    api.post<PurchaseOrder>(`/purchases/${encodeURIComponent(id)}/receive`, body, key),

  // Every supplier, page after page, for the new order's picker.
  supplierChoices: () => loadAllPages((page, perPage) =>
    api.get<ListPayload<SupplierChoice>>('/suppliers', { page, per_page: perPage }).then((p) => p.data)),
  invoice: (id: string) => api.get<SupplierInvoice>(`/purchases/invoices/${encodeURIComponent(id)}`),
  createInvoice: (body: InvoiceBody) => api.post<SupplierInvoice>('/purchases/invoices', body),
  postInvoice: (id: string, override: boolean) =>
    api.post<SupplierInvoice>(`/purchases/invoices/${encodeURIComponent(id)}/post`, { override }),
  amendInvoice: (id: string, body: AmendBody) =>
    api.post<SupplierInvoice>(`/purchases/invoices/${encodeURIComponent(id)}/amend`, body),
  // What a payment can be applied to: posted and partly paid invoices, every page of each.
  openInvoices: async (supplierId: string) => {
    const lists = await Promise.all(['posted', 'partially_paid'].map((status) =>
      everyRow<SupplierInvoice>('/purchases/invoices', { supplier_id: supplierId, status })));
    return lists.flat();
  },
  // Every invoice of the supplier, for the return's picker.
  supplierInvoices: (supplierId: string) => everyRow<SupplierInvoice>('/purchases/invoices', { supplier_id: supplierId }),
  // The supplier's orders that goods arrived for, for the invoice's three-way match.
  receivedOrders: async (supplierId: string) => {
    const lists = await Promise.all(['partially_received', 'fully_received'].map((status) =>
      everyRow<PurchaseOrder>('/purchases', { supplier_id: supplierId, status })));
    return lists.flat();
  },

  createPayment: (body: PaymentBody, key: string) => api.post<SupplierPayment>('/purchases/payments', body, key),
  returns: (params: { q?: string; page?: number; per_page?: number }) =>
    api.get<ListPayload<ReturnRow>>('/purchases/returns', { ...params }),
  // 204: nothing comes back.
  createReturn: (body: ReturnBody, key: string) => api.post<void>('/purchases/returns', body, key),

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
