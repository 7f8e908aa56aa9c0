import { money, statusLabel } from '../format';

export interface SearchItem {
  id: string;
  title: string;
  subtitle?: string;
  route: string;
}

export interface SearchGroup {
  type: string;
  items: SearchItem[];
}

export const SEARCH_DELAY_MS = 250;
export const MIN_QUERY = 2;

export function searchable(text: string): string | null {
  const q = text.trim();
  return q.length >= MIN_QUERY ? q : null;
}

export function groupsOf(answer: unknown): SearchGroup[] {
  const groups = (answer as { groups?: unknown } | null)?.groups;
  if (!Array.isArray(groups)) return [];
  return groups
    .filter((g): g is SearchGroup => !!g && typeof g === 'object' && Array.isArray((g as SearchGroup).items))
    .map((g) => ({ type: String(g.type ?? ''), items: g.items }));
}

// Arrow keys walk all items across groups and stop at the ends.
export function moveHighlight(current: number, delta: 1 | -1, count: number): number {
  if (count === 0) return 0;
  return Math.min(count - 1, Math.max(0, current + delta));
}

// Group headings by the search's group types; another type shows as it came.
const headings: Record<string, string> = {
  orders: 'Orders',
  products: 'Products',
  customers: 'Customers',
  suppliers: 'Suppliers',
  ingredients: 'Ingredients',
  tables: 'Tables',
};

export const groupHeadings: readonly string[] = Object.values(headings);

export function groupHeading(type: string, translate: (key: string) => string): string {
  return Object.prototype.hasOwnProperty.call(headings, type) ? translate(headings[type]!) : type;
}

// The server writes some subtitles itself: "walk-in" for an order without a customer, a product's price
// after "$", and a table's status and seats ("available (4 seats)"). They read in the screen's language
// and the restaurant's currency; every other subtitle shows as it came.
export function subtitleText(type: string, subtitle: string, translate: (key: string) => string): string {
  if (type === 'orders' && subtitle.toLowerCase() === 'walk-in') return translate('Walk-in');
  const price = type === 'products' ? /^\$(-?\d+(?:\.\d+)?) · (.*)$/.exec(subtitle) : null;
  if (price) return price[2] ? `${money(price[1])} · ${price[2]}` : money(price[1]);
  const table = type === 'tables' ? /^([a-z_]+) \((\d+) seats\)$/.exec(subtitle) : null;
  if (table) return `${translate(statusLabel(table[1]))} (${table[2]} ${translate('seats')})`;
  return subtitle;
}

export function isPaletteShortcut(e: { key: string; ctrlKey: boolean; metaKey: boolean }): boolean {
  return (e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'k';
}
