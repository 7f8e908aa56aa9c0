export const PAGE_SIZES = [10, 25, 50, 100];
export const DEFAULT_PAGE_SIZE = 25;

export function pageCount(total: number, perPage: number): number {
  return Math.max(1, Math.ceil(Math.max(0, total) / Math.max(1, perPage)));
}

// 1, the last, the current with its two neighbours, and "…" for each gap.
export function pageButtons(current: number, pages: number): (number | '…')[] {
  const wanted = new Set<number>([1, pages, current - 1, current, current + 1]);
  const sorted = [...wanted].filter((p) => p >= 1 && p <= pages).sort((a, b) => a - b);
  const out: (number | '…')[] = [];
  for (const p of sorted) {
    const last = out[out.length - 1];
    if (typeof last === 'number' && p > last + 1) out.push('…');
    out.push(p);
  }
  return out;
}

// First and last row numbers shown on a page (0 and 0 for an empty list).
export function rowRange(page: number, perPage: number, total: number): [number, number] {
  if (total <= 0) return [0, 0];
  const first = (page - 1) * perPage + 1;
  return [Math.min(first, total), Math.min(page * perPage, total)];
}
