import { describe, expect, it } from 'vitest';
import type { LayoutFixture, Table } from './api';
import { actionsFor, byStatus, startInstant, todayUTC } from './bookings';
import {
  HISTORY, fixturePalette, fromFixture, fromTable, layoutBody, newTableBody, place, posLink, record, redo, snap,
  startHistory, summarize, tablePalette, undo, type Item,
} from './floor';

const table = (over: Partial<Table> = {}): Table => ({
  id: 't1', section_id: 's1', section_name: 'Hall', floor_name: 'Ground', name: 'T1', capacity: 4, shape: 'square',
  status: 'available', pos_x: 10, pos_y: 20, width: 60, height: 60, rotation: 0, version: 1, current_order: null,
  guests: null, server_name: null, opened_at: null, current_total: null, ...over,
});
const fixture = (over: Partial<LayoutFixture> = {}): LayoutFixture => ({
  id: 'f1', section_id: 's1', kind: 'bar', label: 'Main bar', pos_x: 0, pos_y: 0, width: 80, height: 40, rotation: 0, ...over,
});

describe('table map', () => {
  it('counts a bill request as occupied and blocked or out of service as unavailable', () => {
    const statuses = ['available', 'available', 'occupied', 'bill_requested', 'reserved', 'cleaning', 'blocked',
      'out_of_service'];
    expect(summarize(statuses.map((status) => ({ status })))).toEqual(
      { available: 2, occupied: 2, reserved: 1, cleaning: 1, unavailable: 2, total: 8 });
    expect(summarize([])).toEqual({ available: 0, occupied: 0, reserved: 0, cleaning: 0, unavailable: 0, total: 0 });
  });

  it('links the order page with the table and its open order', () => {
    expect(posLink(table())).toBe('/pos?table=t1&order=');
    const order = { id: 'o 9', order_no: '1100', order_status: 'open', total: '0', guest_count: 2, server_name: null, opened_at: '' };
    expect(posLink(table({ current_order: order }))).toBe('/pos?table=t1&order=o+9');
  });
});

describe('floor plan designer', () => {
  it('places palette entries at 60,60 with new ids, the next free table name and their sizes', () => {
    const items: Item[] = [fromTable(table({ name: 'Table 2' }))];
    const booth = place(tablePalette[2]!, items, 's1', 7);
    expect(booth).toMatchObject({ id: 'new7', fresh: true, kind: 'table', shape: 'booth', name: 'Table 3', capacity: 6,
      width: 90, height: 90, pos_x: 60, pos_y: 60, section_id: 's1' });
    expect(place(tablePalette[0]!, [], 's1', 1).name).toBe('Table 1');
    const wall = place(fixturePalette[0]!, items, 's1', 8);
    expect(wall).toMatchObject({ id: 'new8', kind: 'fixture', shape: 'wall', width: 120, height: 20, name: '' });
    expect(tablePalette.map((p) => [p.shape, p.width, p.height, p.capacity])).toEqual([
      ['square', 60, 60, 2], ['round', 60, 60, 4], ['booth', 90, 90, 6], ['bar', 140, 40, 10], ['long', 160, 60, 12]]);
  });

  it.each([[29, true, 20], [30, true, 40], [-9, true, -0], [29.6, false, 30], [131, true, 140]])(
    'snaps %s (grid %s) to %s', (v, on, want) => {
      expect(snap(v, on)).toBe(want);
    });

  it('posts a new table in its section, else the first one', () => {
    const item = { ...place(tablePalette[1]!, [], '', 1), pos_x: 120, pos_y: 80 };
    expect(newTableBody(item, 'first')).toEqual({ section_id: 'first', name: 'Table 1', capacity: 4, shape: 'round', pos_x: 120, pos_y: 80 });
    expect(newTableBody({ ...item, section_id: 's2' }, 'first').section_id).toBe('s2');
  });

  it('saves stored tables as whole records and only the loaded fixtures', () => {
    const loaded = [fixture(), fixture({ id: 'f2', kind: 'divider', label: null })];
    const moved = { ...fromTable(table()), pos_x: 200, rotation: 45, capacity: 6 };
    const items: Item[] = [moved, place(tablePalette[0]!, [], 's1', 1), { ...fromFixture(loaded[0]!), pos_y: 300 },
      place(fixturePalette[1]!, [], 's1', 2)];
    expect(layoutBody(items, loaded)).toEqual({
      tables: [{ id: 't1', pos_x: 200, pos_y: 20, width: 60, height: 60, rotation: 45, shape: 'square', capacity: 6 }],
      // f2 was removed from the canvas: not sent, so it stays where it is.
      fixtures: [{ ...loaded[0], pos_y: 300 }],
    });
  });

  it('undoes and redoes over at most 60 steps, one step per field edited in a row', () => {
    let h = startHistory(0);
    for (let i = 1; i <= HISTORY + 5; i++) h = record(h, i);
    expect(h.past.length).toBe(HISTORY);
    for (let i = 0; i < HISTORY + 5; i++) h = undo(h);
    expect(h.present).toBe(5);
    h = redo(redo(h));
    expect(h.present).toBe(7);
    h = record(h, 100);
    expect(h.future).toEqual([]);
    expect(redo(h)).toBe(h);

    let e = record(record(record(startHistory('a'), 'b', 'x:name'), 'bc', 'x:name'), 'bcd', 'x:name');
    expect(e.past).toEqual(['a']);
    e = record(e, 'bcd!', 'x:capacity');
    expect(undo(e).present).toBe('bcd');
    expect(undo(undo(e)).present).toBe('a');
  });
});

describe('reservations', () => {
  it('offers the actions of each status', () => {
    const labels = (s: string) => actionsFor(s).map((a) => `${a.label}:${a.status}`);
    expect(labels('pending')).toEqual(['Confirm:confirmed', 'Cancel:cancelled']);
    expect(labels('confirmed')).toEqual(['Arrived:arrived', 'Cancel:cancelled', 'No Show:no_show']);
    expect(labels('arrived')).toEqual(['Seat:seat']);
    for (const s of ['seated', 'cancelled', 'no_show', 'completed', 'inquiry']) expect(labels(s)).toEqual([]);
  });

  it('sends the start as an instant with seconds, one hour from now when empty', () => {
    const now = new Date('2031-03-01T10:15:30.000Z');
    expect(startInstant('', now)).toBe('2031-03-01T11:15:30.000Z');
    expect(startInstant('not a time', now)).toBe('2031-03-01T11:15:30.000Z');
    const local = startInstant('2031-03-02T19:30', now);
    expect(local).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(new Date(local).getTime()).toBe(new Date(2031, 2, 2, 19, 30).getTime());
    expect(todayUTC(new Date('2031-03-01T23:59:00-05:00'))).toBe('2031-03-02');
  });

  it('puts bookings in their board column and drops the statuses the board has none for', () => {
    const r = (id: string, status: string) => ({ id, status }) as never;
    const cols = byStatus([r('a', 'pending'), r('b', 'seated'), r('c', 'pending'), r('d', 'completed')]);
    expect([...cols.keys()]).toEqual(['pending', 'confirmed', 'arrived', 'seated', 'cancelled', 'no_show']);
    expect(cols.get('pending')!.map((x: { id: string }) => x.id)).toEqual(['a', 'c']);
    expect(cols.get('seated')!.length).toBe(1);
  });
});
