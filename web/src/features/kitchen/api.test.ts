import { describe, expect, it } from 'vitest';
import { topicWanted } from '../../events/match';
import { boardOrder, freshNewIds, kitchenEvents, modifierLines, onBoard, pickupColumn, type Ticket } from './api';

const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));
const ticket = (id: string, over: Partial<Ticket>): Ticket => ({
  id, order_id: 'o', order_no: id, station_id: null, station_name: null, status: 'new', priority: 'normal',
  allergy: null, fired_at: '2025-03-09 10:00:00+00', started_at: null, ready_at: null, dining_option: 'dine_in',
  table_name: null, customer_name: null, guest_count: null, items: [], elapsed_sec: 0, ...over,
});

describe('modifierLines', () => {
  it.each([
    ['W10=', []],
    [b64('[{"group": "الحجم", "option": "كبير", "price_delta": 2}]'), ['الحجم: كبير']],
    [b64('[{"group": "Extras", "option": ""}, {"option": "Cheese"}, 5]'), ['Cheese']],
    ['not base64!', []],
    [b64('{"group": "a"}'), []],
    [btoa('\xff\xfe'), []],
  ])('%s', (text, want) => {
    expect(modifierLines(text)).toEqual(want);
  });
});

describe('the boards', () => {
  it('orders rush, high, normal, then others, each oldest first', () => {
    const rows = [
      ticket('a', { priority: 'normal', fired_at: '2025-03-09 09:00:00+00' }),
      ticket('b', { priority: 'rush', fired_at: '2025-03-09 11:00:00+00' }),
      ticket('c', { priority: 'odd', fired_at: '2025-03-09 08:00:00+00' }),
      ticket('d', { priority: 'high', fired_at: '2025-03-09 10:00:00+00' }),
      ticket('e', { priority: 'rush', fired_at: '2025-03-09 10:30:00+00' }),
    ];
    expect(boardOrder(rows).map((k) => k.id)).toEqual(['e', 'b', 'd', 'a', 'c']);
  });

  it('shows completed tickets fired since local midnight only', () => {
    const now = new Date(2025, 2, 9, 12, 0, 0);
    const today = new Date(2025, 2, 9, 0, 30).toISOString().replace('T', ' ').replace('Z', '+00');
    const yesterday = new Date(2025, 2, 8, 23, 30).toISOString().replace('T', ' ').replace('Z', '+00');
    const rows = [
      ticket('old-done', { status: 'completed', fired_at: yesterday }),
      ticket('new-done', { status: 'completed', fired_at: today }),
      ticket('old-open', { status: 'preparing', fired_at: yesterday }),
    ];
    expect(onBoard(rows, now).map((k) => k.id)).toEqual(['new-done', 'old-open']);
  });

  it('tones only for new tickets a later fetch brings', () => {
    const first = [ticket('a', {}), ticket('b', { status: 'ready' })];
    expect(freshNewIds(null, first)).toEqual([]);
    const seen = new Set(first.map((k) => k.id));
    expect(freshNewIds(seen, [...first, ticket('c', {}), ticket('d', { status: 'preparing' })])).toEqual(['c']);
  });

  it.each([
    ['ready_for_pickup', 'ready'], ['ready_for_delivery', 'ready'], ['ready', 'ready'],
    ['out_for_delivery', 'out'], ['preparing', null], ['completed', null],
  ])('puts %s under %s', (status, column) => {
    expect(pickupColumn(status)).toBe(column);
  });
});

describe('kitchen events', () => {
  it('refresh the boards on a fire and on a ticket moved at another screen, not on other topics', () => {
    const wanted = (topic: string) => topicWanted(kitchenEvents.topics, topic);
    expect(['order.fired', 'kds.ticket_updated', 'kitchen.station_changed', 'order.paid'].map(wanted)).toEqual([
      true, true, true, false,
    ]);
  });
});
