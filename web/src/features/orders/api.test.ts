import { describe, expect, it } from 'vitest';
import type { OrderItem } from '../../shared/orders/api';
import { lifecycleActions, localDay, withinDays } from './api';

describe('the list\'s date range', () => {
  it('keep the rows opened within the days, in the browser\'s own time', () => {
    const at = (y: number, m: number, d: number, h: number) => {
      // A database timestamp of that local time, with the browser's zone as an offset in hours.
      const local = new Date(y, m - 1, d, h);
      const off = -local.getTimezoneOffset() / 60;
      const sign = off >= 0 ? '+' : '-';
      const pad = (n: number) => String(Math.abs(n)).padStart(2, '0');
      return `${y}-${pad(m)}-${pad(d)} ${pad(h)}:30:00.123456${sign}${pad(Math.trunc(off))}`;
    };
    const rows = [
      { id: 'a', opened_at: at(2025, 3, 8, 23) },
      { id: 'b', opened_at: at(2025, 3, 9, 0) },
      { id: 'c', opened_at: at(2025, 3, 10, 12) },
      { id: 'd', opened_at: 'not a time' },
    ];
    expect(localDay(rows[0]!.opened_at)).toBe('2025-03-08');
    const ids = (from: string, to: string) => withinDays(rows, from, to).map((r) => r.id);
    expect(ids('', '')).toEqual(['a', 'b', 'c', 'd']);
    expect(ids('2025-03-09', '')).toEqual(['b', 'c']);
    expect(ids('', '2025-03-09')).toEqual(['a', 'b']);
    expect(ids('2025-03-09', '2025-03-09')).toEqual(['b']);
    expect(ids('2025-03-11', '')).toEqual([]);
  });
});

describe('lifecycleActions', () => {
  const all = () => true;
  const line = (status: string) => ({ status }) as OrderItem;
  it.each([
    ['open', [], ['fire', 'hold', 'cancel']],
    ['held', [], ['resume', 'cancel']],
    ['held', ['new'], ['fire', 'resume', 'cancel']],
    ['in_kitchen', ['sent'], ['cancel']],
    ['ready', ['sent', 'new'], ['fire', 'cancel']],
    ['completed', [], ['reopen']],
    ['completed', ['new'], ['fire', 'reopen']],
    ['cancelled', [], []],
    ['refunded', [], ['cancel']],
  ])('%s with lines %j', (status, lines, want) => {
    const got = lifecycleActions({ status, items: (lines as string[]).map(line) }, all);
    expect([...got].sort()).toEqual([...(want as string[])].sort());
  });

  it('needs the codes', () => {
    const only = (code: string) => (c: string) => c === code;
    expect([...lifecycleActions({ status: 'open', items: [] }, only('orders.edit'))]).toEqual(['hold']);
    expect([...lifecycleActions({ status: 'completed', items: [] }, only('order.cancel'))]).toEqual([]);
  });
});
