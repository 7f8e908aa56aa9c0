// The floor's logic apart from the screen: the map's counts, the links to the order page, and the
// floor plan designer's items, snapping, history and what its two saves send.
import type { LayoutFixture, NewTableBody, Table, TableGeometry } from './api';

export interface Summary {
  available: number;
  occupied: number;
  reserved: number;
  cleaning: number;
  unavailable: number;
  total: number;
}

// A table whose bill was asked for is still occupied; blocked and out of service are unavailable.
export function summarize(tables: readonly Pick<Table, 'status'>[]): Summary {
  const s: Summary = { available: 0, occupied: 0, reserved: 0, cleaning: 0, unavailable: 0, total: tables.length };
  for (const { status } of tables) {
    if (status === 'available') s.available++;
    else if (status === 'occupied' || status === 'bill_requested') s.occupied++;
    else if (status === 'reserved') s.reserved++;
    else if (status === 'cleaning') s.cleaning++;
    else s.unavailable++;
  }
  return s;
}

// The order page for the table, with its open order when it has one.
export function posLink(table: Pick<Table, 'id' | 'current_order'>): string {
  const q = new URLSearchParams({ table: table.id, order: table.current_order?.id ?? '' });
  return `/pos?${q.toString()}`;
}

// --- the designer ---

export const GRID = 20;

export type Kind = 'table' | 'fixture';

// One thing on the designer's canvas. `fresh` marks what the server does not hold yet ("new…" ids).
export interface Item {
  id: string;
  kind: Kind;
  fresh: boolean;
  name: string; // a table's name, a fixture's label
  shape: string; // a table's shape, a fixture's kind
  capacity: number;
  section_id: string;
  pos_x: number;
  pos_y: number;
  width: number;
  height: number;
  rotation: number;
}

export interface PaletteEntry {
  kind: Kind;
  shape: string;
  width: number;
  height: number;
  capacity: number;
}

export const tablePalette: PaletteEntry[] = [
  { kind: 'table', shape: 'square', width: 60, height: 60, capacity: 2 },
  { kind: 'table', shape: 'round', width: 60, height: 60, capacity: 4 },
  { kind: 'table', shape: 'booth', width: 90, height: 90, capacity: 6 },
  { kind: 'table', shape: 'bar', width: 140, height: 40, capacity: 10 },
  { kind: 'table', shape: 'long', width: 160, height: 60, capacity: 12 },
];
export const fixturePalette: PaletteEntry[] = [
  { kind: 'fixture', shape: 'wall', width: 120, height: 20, capacity: 0 },
  { kind: 'fixture', shape: 'plant', width: 40, height: 40, capacity: 0 },
  { kind: 'fixture', shape: 'window', width: 120, height: 30, capacity: 0 },
  { kind: 'fixture', shape: 'door', width: 60, height: 30, capacity: 0 },
];

export function snap(v: number, on: boolean): number {
  return on ? Math.round(v / GRID) * GRID : Math.round(v);
}

export function fromTable(t: Table): Item {
  return {
    id: t.id, kind: 'table', fresh: false, name: t.name, shape: t.shape, capacity: t.capacity,
    section_id: t.section_id, pos_x: t.pos_x, pos_y: t.pos_y, width: t.width, height: t.height, rotation: t.rotation,
  };
}

export function fromFixture(f: LayoutFixture): Item {
  return {
    id: f.id, kind: 'fixture', fresh: false, name: f.label ?? '', shape: f.kind, capacity: 0,
    section_id: f.section_id, pos_x: f.pos_x, pos_y: f.pos_y, width: f.width, height: f.height, rotation: f.rotation,
  };
}

// "Table" and the next number no table on the canvas uses yet.
export function nextTableName(items: readonly Item[]): string {
  const used = new Set(items.filter((i) => i.kind === 'table').map((i) => i.name));
  for (let n = items.filter((i) => i.kind === 'table').length + 1; ; n++) {
    if (!used.has(`Table ${n}`)) return `Table ${n}`;
  }
}

// A palette entry placed at 60,60 with a temporary id.
export function place(entry: PaletteEntry, items: readonly Item[], sectionId: string, seq: number): Item {
  return {
    id: `new${seq}`, kind: entry.kind, fresh: true, name: entry.kind === 'table' ? nextTableName(items) : '',
    shape: entry.shape, capacity: entry.capacity, section_id: sectionId, pos_x: 60, pos_y: 60,
    width: entry.width, height: entry.height, rotation: 0,
  };
}

// What "Save" posts for a new table: its section, else the plan's first one.
export function newTableBody(item: Item, firstSection: string): NewTableBody {
  return {
    section_id: item.section_id || firstSection, name: item.name, capacity: item.capacity, shape: item.shape,
    pos_x: item.pos_x, pos_y: item.pos_y,
  };
}

// What "Save layout" puts: every stored table as a whole record (so moves are kept) and only the
// fixtures that were loaded, since no route creates fixtures and a new one would fail the whole save.
export function layoutBody(items: readonly Item[], loadedFixtures: readonly LayoutFixture[]):
  { tables: TableGeometry[]; fixtures: LayoutFixture[] } {
  const byId = new Map(items.map((i) => [i.id, i]));
  const tables = items.filter((i) => i.kind === 'table' && !i.fresh).map((i) => ({
    id: i.id, pos_x: i.pos_x, pos_y: i.pos_y, width: i.width, height: i.height, rotation: i.rotation, shape: i.shape,
    capacity: i.capacity,
  }));
  // A loaded fixture removed from the canvas keeps its stored place.
  const fixtures = loadedFixtures.flatMap((f) => {
    const i = byId.get(f.id);
    return i ? [{ ...f, pos_x: i.pos_x, pos_y: i.pos_y, width: i.width, height: i.height, rotation: i.rotation }] : [];
  });
  return { tables, fixtures };
}

// Undo and redo over the last 60 states.
export const HISTORY = 60;

export interface History<T> {
  past: T[];
  present: T;
  future: T[];
  // Edits of one field in a row make one step.
  lastKey?: string;
}

export function startHistory<T>(present: T): History<T> {
  return { past: [], present, future: [] };
}

export function record<T>(h: History<T>, next: T, key?: string): History<T> {
  if (key && key === h.lastKey) return { ...h, present: next };
  const past = [...h.past, h.present].slice(-HISTORY);
  return { past, present: next, future: [], lastKey: key };
}

export function undo<T>(h: History<T>): History<T> {
  if (h.past.length === 0) return h;
  const present = h.past[h.past.length - 1]!;
  return { past: h.past.slice(0, -1), present, future: [h.present, ...h.future] };
}

export function redo<T>(h: History<T>): History<T> {
  if (h.future.length === 0) return h;
  const [present, ...future] = h.future;
  return { past: [...h.past, h.present].slice(-HISTORY), present: present!, future };
}
