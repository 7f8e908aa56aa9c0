// The stock area: its calls and query keys. Each page's keys begin with the cache name its events
// refresh; a stock action refreshes them all.
import type { QueryClient } from '@tanstack/react-query';
import { api, type ListPayload } from '../../api/client';
import { loadOverview } from '../../shared/inventory/api';

export {
  ingredientOptions, loadOverview, type IngredientOption, type LocationRow, type OverviewRow, type StockOverview,
} from '../../shared/inventory/api';

export interface Batch {
  id: string;
  batch_no: string | null;
  location_name: string | null;
  quantity: string;
  unit_cost: string;
  received_at: string;
  expires_at: string | null;
  is_blocked: boolean;
}

export interface IngredientDetail {
  id: string;
  name: string;
  sku: string | null;
  category: string | null;
  unit: string;
  reorder_point: string;
  avg_cost: string;
  supplier_name: string | null;
  on_hand: string;
  reserved: string;
  available: string;
  batches: Batch[];
  recipes: string[] | null;
}

export interface Movement {
  id: number;
  ingredient_id: string;
  ingredient_name: string | null;
  location_name: string | null;
  kind: string;
  quantity: string;
  unit_cost: string | null;
  reference_type: string | null;
  reason: string | null;
  note: string | null;
  created_by: string | null;
  created_at: string;
}

export interface WasteRow {
  id: string;
  ingredient_name: string | null;
  location_name: string | null;
  quantity: string;
  unit_cost: string | null;
  reason: string;
  stage: string | null;
  note: string | null;
  status: string;
  created_at: string;
}

export interface TransferItem {
  ingredient_id: string;
  quantity: number;
}

export interface Transfer {
  id: string;
  transfer_no: string;
  from_location: string;
  to_location: string;
  from_location_name: string | null;
  to_location_name: string | null;
  status: string;
  transfer_date: string;
  expected_date: string | null;
  notes: string | null;
  items?: TransferItem[];
  value: string;
}

export const OVERVIEW = 'inventory_overview';
export const DETAIL = 'ingredient_detail';
export const STOCK_COUNT = 'stock_count';
export const ADJUSTMENTS = 'adjustments';
export const WASTE = 'waste_page';
export const TRANSFERS = 'transfers';
const ALL_CACHES = [OVERVIEW, DETAIL, STOCK_COUNT, ADJUSTMENTS, WASTE, TRANSFERS];

export const stockKeys = {
  // The whole overview as a page reads it, under that page's cache name.
  overview: (cache: string) => [cache, 'overview'] as const,
  detail: (id: string) => [DETAIL, 'one', id] as const,
  // The overview rows of one ingredient (its stock by location) and the locations.
  detailStock: (id: string, name: string) => [DETAIL, 'stock', id, name] as const,
  movements: (cache: string, params: Record<string, unknown>) => [cache, 'movements', params] as const,
  waste: (cache: string) => [cache, 'waste'] as const,
  transfers: (cache: string) => [cache, 'transfers'] as const,
};

export const stockEvents = {
  overview: { topics: ['inventory.*', 'transfer.*', 'stock_count.completed'], caches: [OVERVIEW] },
  detail: { topics: ['inventory.*', 'transfer.*'], caches: [DETAIL] },
  stockCount: { topics: ['inventory.*'], caches: [STOCK_COUNT] },
  adjustments: { topics: ['inventory.*'], caches: [ADJUSTMENTS] },
  waste: { topics: ['inventory.*', 'waste.*'], caches: [WASTE] },
  transfers: { topics: ['inventory.*', 'transfer.*'], caches: [TRANSFERS] },
};

// After any stock action every view of the area reads again.
export function refreshStock(qc: QueryClient): Promise<unknown> {
  return Promise.all(ALL_CACHES.map((name) => qc.invalidateQueries({ queryKey: [name] })));
}

const enc = encodeURIComponent;

export const stockApi = {
  overview: loadOverview,
  detail: (id: string) => api.get<IngredientDetail>(`/inventory/ingredients/${enc(id)}`),
  movements: (params: { ingredient_id?: string; page?: number; per_page?: number } = {}) =>
    api.get<ListPayload<Movement>>('/inventory/movements', params),
  waste: () => api.get<ListPayload<WasteRow>>('/inventory/waste'),
  transfers: () => api.get<ListPayload<Transfer>>('/inventory/transfers'),
  receive: (body: unknown, key: string) => api.post<void>('/inventory/receive', body, key),
  logWaste: (body: unknown, key: string) => api.post<void>('/inventory/waste', body, key),
  adjust: (body: unknown, key: string) => api.post<void>('/inventory/adjust', body, key),
  count: (body: unknown, key: string) => api.post<void>('/inventory/count', body, key),
  createTransfer: (body: unknown, key: string) => api.post<Transfer>('/inventory/transfers', body, key),
  transferStep: (id: string, step: 'send' | 'receive' | 'cancel') => api.post<Transfer>(`/inventory/transfers/${enc(id)}/${step}`),
};
