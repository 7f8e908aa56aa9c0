// The reports: their calls, query keys and date ranges. Every key begins with "reports", the cache name
// their events refresh. Figures are JSON numbers; a list with no rows is null.
import { api, type Params } from '../../api/client';
import { downloadCSV } from '../../api/csv';

export interface DayRow { date: string; orders: number; sales: number }
export interface ChannelRow { channel: string; count: number; value: number }
export interface CategoryRow { category: string; value: number }
export interface MethodRow { method: string; count: number; value: number }
export interface ItemRow { name: string; quantity: number; revenue: number }
export interface DailyRow {
  date: string; orders: number; sales: number; avg_ticket: number; discount: number; net_sales: number; net_profit: number;
}
export interface SalesReportData {
  total_sales: number;
  orders: number;
  avg_ticket: number;
  net_sales: number;
  net_profit: number;
  discount_total: number;
  trend: DayRow[] | null;
  by_channel: ChannelRow[] | null;
  by_category: CategoryRow[] | null;
  payment_breakdown: MethodRow[] | null;
  top_items: ItemRow[] | null;
  daily: DailyRow[] | null;
}

export interface PurchaseDayRow { date: string; count: number; value: number }
export interface SupplierRow { supplier: string; value: number }
export interface InvoiceRow { internal_no: string; supplier: string; status: string; total: string; paid: string; remaining: string }
export interface PurchasesReportData {
  total_purchases: number;
  num_pos: number;
  avg_po_value: number;
  outstanding: number;
  trend: PurchaseDayRow[] | null;
  by_supplier: SupplierRow[] | null;
  invoices: InvoiceRow[] | null;
}

export interface InventoryRow { ingredient: string; on_hand: string; usage: string; waste: string; variance: string }
export interface InvReportData {
  total_usage: number;
  waste_value: number;
  variance: number;
  food_cost_impact: number;
  usage_trend: { date: string; usage: number }[] | null;
  waste_by_category: CategoryRow[] | null;
  waste_by_reason: { reason: string; value: number }[] | null;
  top_usage: { ingredient: string; usage: number }[] | null;
  top_waste: { ingredient: string; value: number }[] | null;
  rows: InventoryRow[] | null;
}

export interface EmployeeRow { name: string; role: string; orders: number; sales: number; tips: number }
export interface EmpReportData { sales: number; orders: number; tips: number; labor_cost: number; rows: EmployeeRow[] | null }

export interface Range { from: string; to: string }

export const REPORTS = 'reports';

export const reportKeys = {
  all: [REPORTS] as const,
  report: (name: string, range: Range) => [REPORTS, name, range.from, range.to] as const,
};

// Each report's server path, its default span in days, the events that refresh it and its export.
export const reports = {
  sales: { path: '/reports/sales', days: 365, topics: ['order.*', 'payment.completed'], file: 'sales-report.csv' },
  purchases: {
    path: '/reports/purchases', days: 365, topics: ['purchase.*', 'purchase_order.*', 'invoice.*'], file: 'purchases-report.csv',
  },
  inventory: { path: '/reports/inventory-waste', days: 90, topics: ['inventory.*', 'stock.*'], file: null },
  employees: {
    path: '/reports/employee-performance', days: 365, topics: ['order.*', 'employees.*'], file: 'employee-performance-report.csv',
  },
} as const;

export type ReportName = keyof typeof reports;

// A calendar date in UTC, `days` before the given moment.
export function utcDate(days = 0, now: Date = new Date()): string {
  const d = new Date(now.getTime());
  d.setUTCDate(d.getUTCDate() - days);
  return d.toISOString().slice(0, 10);
}

export function defaultRange(days: number, now: Date = new Date()): Range {
  return { from: utcDate(days, now), to: utcDate(0, now) };
}

const paramsOf = (range: Range): Params => ({ from: range.from, to: range.to });

export const reportsApi = {
  get: <T>(name: ReportName, range: Range) => api.get<T>(reports[name].path, paramsOf(range)),
  exportCSV: (name: ReportName, range: Range) => {
    const file = reports[name].file;
    if (!file) return Promise.resolve();
    return downloadCSV(file, reports[name].path, paramsOf(range));
  },
};
