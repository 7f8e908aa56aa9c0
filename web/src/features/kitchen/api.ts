// The kitchen area: its calls, query keys and the rules its boards share. Keys begin with "kitchen"
// (the display and the prep station) or "pickup" (the pickup board), the caches their events refresh.
import { api } from '../../api/client';

export interface TicketItem {
  id: string;
  name: string;
  quantity: number;
  modifiers: string; // Base64 of the stored JSON array
  notes: string | null;
}

export interface Ticket {
  id: string;
  order_id: string;
  order_no: string;
  station_id: string | null;
  station_name: string | null;
  status: string;
  priority: string;
  allergy: string | null;
  fired_at: string;
  started_at: string | null;
  ready_at: string | null;
  dining_option: string;
  table_name: string | null;
  customer_name: string | null;
  guest_count: number | null;
  items: TicketItem[];
  elapsed_sec: number;
}

export interface StationStat {
  id: string;
  name: string;
  new: number;
  preparing: number;
  ready: number;
  completed: number;
}

export interface PickupRow {
  order_id: string;
  order_no: string;
  customer_name: string | null;
  status: string;
  pickup_time: string | null;
  delivery_eta: string | null;
  driver_name: string | null;
  total: string;
}

export const KITCHEN = 'kitchen';
export const PICKUP = 'pickup';

export const kitchenKeys = {
  all: [KITCHEN] as const,
  stations: () => [KITCHEN, 'stations'] as const,
  tickets: (station: string) => [KITCHEN, 'tickets', station] as const,
};
export const pickupKeys = { all: [PICKUP] as const, board: () => [PICKUP, 'board'] as const };

// Ticket moves are published as kds.ticket_updated: without it a move on one screen would reach the
// others only at their next poll.
export const kitchenEvents = { topics: ['order.fired', 'kitchen.*', 'kds.*'], caches: [KITCHEN] };
export const pickupEvents = { topics: ['order.*', 'delivery.*'], caches: [PICKUP] };

export const POLL_MS = 10_000;

export const kitchenApi = {
  stations: () => api.get<StationStat[]>('/kitchen/stations'),
  tickets: (station: string) => api.get<Ticket[]>('/kitchen/tickets', station ? { station_id: station } : undefined),
  move: (id: string, status: string) =>
    api.post<void>(`/kitchen/tickets/${encodeURIComponent(id)}/status`, { status }),
  pickup: () => api.get<PickupRow[]>('/kitchen/pickup-board'),
};

// The next step of a ticket and the status it moves to.
export const nextStep: Record<string, { label: 'Start' | 'Mark Ready' | 'Complete'; to: string }> = {
  new: { label: 'Start', to: 'preparing' },
  preparing: { label: 'Mark Ready', to: 'ready' },
  ready: { label: 'Complete', to: 'completed' },
};

// "group: option" for every entry with an option; text that is not Base64 of a JSON array shows none.
export function modifierLines(base64: string): string[] {
  let parsed: unknown;
  try {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    parsed = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const out: string[] = [];
  for (const m of parsed) {
    if (!m || typeof m !== 'object') continue;
    const { group, option } = m as { group?: unknown; option?: unknown };
    if (typeof option !== 'string' || option === '') continue;
    out.push(typeof group === 'string' && group !== '' ? `${group}: ${option}` : option);
  }
  return out;
}

const priorityRank: Record<string, number> = { rush: 0, high: 1, normal: 2 };

// Rush, high, normal, anything else; then oldest fired first.
export function boardOrder(tickets: readonly Ticket[]): Ticket[] {
  const rank = (p: string) => priorityRank[p] ?? 3;
  return [...tickets].sort((a, b) => rank(a.priority) - rank(b.priority) || stampMs(a.fired_at) - stampMs(b.fired_at));
}

// A database timestamp ("2025-03-09 14:02:03.12+01") in milliseconds; NaN sorts as 0.
export function stampMs(stamp: string): number {
  const ms = new Date(stamp.replace(' ', 'T').replace(/([+-]\d\d)$/, '$1:00')).getTime();
  return Number.isNaN(ms) ? 0 : ms;
}

// Completed tickets only when fired since the browser's midnight.
export function onBoard(tickets: readonly Ticket[], now: Date = new Date()): Ticket[] {
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  return tickets.filter((t) => t.status !== 'completed' || stampMs(t.fired_at) >= midnight);
}

// The new tickets of this fetch that the previous fetch did not have.
export function freshNewIds(previous: ReadonlySet<string> | null, tickets: readonly Ticket[]): string[] {
  if (!previous) return [];
  return tickets.filter((t) => t.status === 'new' && !previous.has(t.id)).map((t) => t.id);
}

export type PickupColumn = 'ready' | 'picked' | 'out';

// No order status says "picked up": that column stays empty; preparing rows show nowhere.
export function pickupColumn(status: string): PickupColumn | null {
  if (status === 'ready_for_pickup' || status === 'ready_for_delivery' || status === 'ready') return 'ready';
  if (status === 'out_for_delivery') return 'out';
  return null;
}
