// The stock overview as the pages that pick an ingredient read it: every row of every page, and the
// ingredients those rows name.
import { loadAllPages } from '../../api/allPages';
import { api } from '../../api/client';

export interface OverviewRow {
  id: string;
  name: string;
  sku: string | null;
  category: string | null;
  unit: string;
  reorder_point: string;
  avg_cost: string;
  supplier_id: string | null;
  supplier_name: string | null;
  image_url: string | null;
  location_id: string | null;
  location_name: string | null;
  on_hand: string;
  reserved: string;
  in_transit: string;
  available: string;
  last_received_at: string | null;
  expiry: string | null;
  status: string;
}

export interface KPI {
  total_ingredients: number;
  low_stock: number;
  expiring_soon: number;
  pending_receipts: number;
  inventory_value: number;
}

export interface LocationRow {
  id: string;
  name: string;
  kind: string;
  items: number;
  low: number;
  expiring: number;
}

interface OverviewPage {
  items?: OverviewRow[];
  total?: number;
  kpis?: KPI;
  locations?: LocationRow[] | null;
}

// Every row of the overview, read 200 at a time, with the tiles and locations of the first answer.
export interface StockOverview {
  rows: OverviewRow[];
  kpis: KPI | null;
  locations: LocationRow[] | null;
}

export async function loadOverview(params: { q?: string } = {}): Promise<StockOverview> {
  let first: OverviewPage | undefined;
  const rows = await loadAllPages(async (page, per_page) => {
    const d = await api.get<OverviewPage>('/inventory/overview', { ...params, page, per_page });
    first ??= d;
    return d.items ?? [];
  });
  return { rows, kpis: first?.kpis ?? null, locations: first?.locations ?? null };
}

// An ingredient to pick: one per ingredient (the overview has a row per ingredient and location).
export interface IngredientOption {
  id: string;
  name: string;
  unit: string;
  avg_cost: string;
}

export function ingredientOptions(rows: OverviewRow[]): IngredientOption[] {
  const seen = new Map<string, IngredientOption>();
  for (const r of rows) if (!seen.has(r.id)) seen.set(r.id, { id: r.id, name: r.name, unit: r.unit, avg_cost: r.avg_cost });
  return [...seen.values()];
}
