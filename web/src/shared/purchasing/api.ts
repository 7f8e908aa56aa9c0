// What the purchasing and supplier pages share: the purchase orders, invoices, payments, statement and
// aging of a supplier's account as both read them, their query keys (beginning with "purchases", the
// cache the purchase events refresh) and the supplier list's cache name.
import { api, type ListPayload } from '../../api/client';
import { decimalText, parseDecimal } from '../../decimal';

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

export interface InvoiceLine {
  id: string;
  ingredient_id: string | null;
  description: string;
  quantity: number;
  unit_price: number;
  discount: number;
  tax_pct: number;
  line_total: number;
}

export interface SupplierInvoice {
  id: string;
  internal_no: string;
  supplier_inv_no: string | null;
  supplier_id: string;
  supplier_name: string | null;
  po_id: string | null;
  po_number: string | null;
  receipt_id: string | null;
  kind: string;
  status: string;
  issue_date: string;
  due_date: string | null;
  subtotal: string;
  tax_total: string;
  charges: string;
  total: string;
  paid_amount: string;
  remaining: string;
  match_status: string | null;
  notes: string | null;
  lines?: InvoiceLine[];
}

export interface PaymentAllocation {
  id: string;
  payment_id: string;
  invoice_id: string;
  amount: number;
}

export interface SupplierPayment {
  id: string;
  supplier_id: string;
  supplier_name: string | null;
  method: string;
  amount: number;
  unapplied: number;
  reference: string | null;
  paid_at: string;
  status: string;
  allocations?: PaymentAllocation[];
}

export interface StatementRow {
  date: string;
  kind: string;
  reference: string;
  amount: number;
  running: number;
  created_by: string | null;
}

export interface Statement {
  rows: StatementRow[];
  closing: number;
}

export interface AgingRow {
  supplier_id: string;
  supplier_name: string | null;
  current: number;
  days_1_30: number;
  days_31_60: number;
  days_61_90: number;
  days_90_plus: number;
  total: number;
}

export interface InvoiceQuery {
  status?: string;
  supplier_id?: string;
  q?: string;
  page?: number;
  per_page?: number;
}

export interface PaymentQuery {
  supplier_id?: string;
  q?: string;
  page?: number;
  per_page?: number;
}

export interface POQuery {
  status?: string;
  supplier_id?: string;
  q?: string;
  page?: number;
  per_page?: number;
}

export const SUPPLIERS = 'suppliers';
export const PURCHASES = 'purchases';

export const purchaseKeys = {
  all: [PURCHASES] as const,
  list: () => [PURCHASES, 'list'] as const,
  count: (status: string) => [PURCHASES, 'count', status] as const,
  one: (id: string) => [PURCHASES, 'one', id] as const,
  suppliers: () => [PURCHASES, 'supplier-choices'] as const,
  stock: () => [PURCHASES, 'stock-choices'] as const,
  invoices: () => [PURCHASES, 'invoices'] as const,
  invoice: (id: string) => [PURCHASES, 'invoices', 'one', id] as const,
  openInvoices: (supplierId: string) => [PURCHASES, 'invoices', 'open', supplierId] as const,
  supplierInvoices: (supplierId: string) => [PURCHASES, 'invoices', 'of', supplierId] as const,
  receivedOrders: (supplierId: string) => [PURCHASES, 'received-orders', supplierId] as const,
  payments: () => [PURCHASES, 'payments'] as const,
  returns: () => [PURCHASES, 'returns'] as const,
  statement: (supplierId: string) => [PURCHASES, 'statement', supplierId] as const,
  aging: (supplierId = '') => [PURCHASES, 'aging', supplierId] as const,
};

export const purchaseEvents = { topics: ['po.*', 'purchase.*'], caches: [PURCHASES] };

export const purchasingApi = {
  list: (params: POQuery) => api.get<ListPayload<PurchaseOrder>>('/purchases', { ...params }),
  invoices: (params: InvoiceQuery) => api.get<ListPayload<SupplierInvoice>>('/purchases/invoices', { ...params }),
  payments: (params: PaymentQuery) => api.get<ListPayload<SupplierPayment>>('/purchases/payments', { ...params }),
  statement: (supplierId: string) => api.get<Statement>('/purchases/statement', { supplier_id: supplierId }),
  aging: (supplierId?: string) => api.get<AgingRow[]>('/purchases/aging', { supplier_id: supplierId }),
};

export const agingBuckets = ['current', 'days_1_30', 'days_31_60', 'days_61_90', 'days_90_plus'] as const;
export type AgingBucket = (typeof agingBuckets)[number];

// Each bucket and the total over every supplier, summed exactly, as numbers for the chart and table.
export function agingTotals(rows: readonly AgingRow[]): Record<AgingBucket | 'total', number> {
  const sum = (key: AgingBucket | 'total') =>
    Number(decimalText(rows.reduce((s, r) => s + (parseDecimal(String(r[key]), 4) ?? 0n), 0n), 4));
  return {
    current: sum('current'), days_1_30: sum('days_1_30'), days_31_60: sum('days_31_60'),
    days_61_90: sum('days_61_90'), days_90_plus: sum('days_90_plus'), total: sum('total'),
  };
}
