// The overview's filters, applied in the browser to the rows read whole. Low and out read the
// quantities (a row's status says "expiring_soon" before either); expiring reads that status.
import { parseDecimal } from '../../decimal';
import type { OverviewRow } from './api';

export interface StockFilters {
  location: string;
  category: string;
  status: '' | 'low' | 'out' | 'expiring';
  q: string;
}

const qty = (text: string) => parseDecimal(text, 4) ?? 0n;
const isOut = (r: OverviewRow) => qty(r.on_hand) <= 0n;
const isLow = (r: OverviewRow) => !isOut(r) && qty(r.on_hand) <= qty(r.reorder_point);

const byStatus: Record<Exclude<StockFilters['status'], ''>, (r: OverviewRow) => boolean> = {
  low: isLow,
  out: isOut,
  expiring: (r) => r.status === 'expiring_soon',
};

export function filterRows(rows: OverviewRow[], f: StockFilters): OverviewRow[] {
  const q = f.q.trim().toLowerCase();
  return rows.filter((r) =>
    (!f.location || r.location_id === f.location) &&
    (!f.category || r.category === f.category) &&
    (!f.status || byStatus[f.status](r)) &&
    (!q || r.name.toLowerCase().includes(q) || (r.sku ?? '').toLowerCase().includes(q)));
}

// At or under the reorder point, out of stock included.
export function lowStockRows(rows: OverviewRow[]): OverviewRow[] {
  return rows.filter((r) => isOut(r) || isLow(r));
}

// One row per ingredient with a dated batch in stock, the soonest first.
export function expiryRows(rows: OverviewRow[]): OverviewRow[] {
  const seen = new Set<string>();
  const dated = rows.filter((r) => {
    if (!r.expiry || seen.has(r.id)) return false;
    seen.add(r.id);
    return true;
  });
  return dated.sort((a, b) => a.expiry!.localeCompare(b.expiry!) || a.name.localeCompare(b.name));
}
