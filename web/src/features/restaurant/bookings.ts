// The reservations page's logic apart from the screen.
import type { Reservation } from './api';

// The board's columns, in order.
export const boardStatuses = ['pending', 'confirmed', 'arrived', 'seated', 'cancelled', 'no_show'] as const;

export type Action = { label: 'Confirm' | 'Cancel' | 'Arrived' | 'No Show'; status: string } | { label: 'Seat'; status: 'seat' };

export function actionsFor(status: string): Action[] {
  switch (status) {
    case 'pending':
      return [{ label: 'Confirm', status: 'confirmed' }, { label: 'Cancel', status: 'cancelled' }];
    case 'confirmed':
      return [{ label: 'Arrived', status: 'arrived' }, { label: 'Cancel', status: 'cancelled' },
        { label: 'No Show', status: 'no_show' }];
    case 'arrived':
      return [{ label: 'Seat', status: 'seat' }];
    default:
      return [];
  }
}

// Today's date in UTC, as the day field and the server's day list take it.
export function todayUTC(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}

// A value for a datetime-local field, in the browser's time, one hour from now.
export function defaultStart(now: Date = new Date()): string {
  const d = new Date(now.getTime() + 60 * 60 * 1000);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

// The field's local time as the instant the server takes (it refuses a time without seconds); an
// empty or unreadable field starts one hour from now.
export function startInstant(local: string, now: Date = new Date()): string {
  const d = local ? new Date(local) : new Date(NaN);
  return Number.isNaN(d.getTime()) ? new Date(now.getTime() + 60 * 60 * 1000).toISOString() : d.toISOString();
}

export function byStatus(rows: readonly Reservation[]): Map<string, Reservation[]> {
  const out = new Map<string, Reservation[]>(boardStatuses.map((s) => [s, []]));
  for (const r of rows) out.get(r.status)?.push(r);
  return out;
}

export const sources = [
  { value: 'phone', label: 'Phone' },
  { value: 'walk_in', label: 'Walk-in' },
  { value: 'online', label: 'Online' },
  { value: 'in_person', label: 'In person' },
] as const;
