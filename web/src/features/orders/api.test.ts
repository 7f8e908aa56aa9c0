import { describe, expect, it } from 'vitest';
import { lifecycleActions, localDay, newestFirst, optionNames, remainingDue, withinDays, type OrderEvent, type OrderItem } from './api';

describe('order helpers', () => {
  it('join the chosen options by name, skipping entries without one', () => {
    expect(optionNames([{ group: 'Size', option: 'Large' }, { group: 'Extras' }, { option: 'Cheese' }]))
      .toBe('Large · Cheese');
    expect(optionNames(null)).toBe('');
    expect(optionNames([])).toBe('');
  });

  it.each([
    [{ total: '23.7000', paid_amount: '0.0000' }, '23.7000'],
    [{ total: '23.7000', paid_amount: '10.0000' }, '13.7000'],
    [{ total: '0.3000', paid_amount: '0.1000' }, '0.2000'],
    [{ total: '23.7000', paid_amount: '30.0000' }, '0.0000'],
    [{ total: 'x', paid_amount: '1' }, '0.0000'],
  ])('leave %j to pay as %s', (o, due) => {
    expect(remainingDue(o)).toBe(due);
  });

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

  it('put the newest history entry first', () => {
    const e = (id: number) => ({ id, event: 'x', payload: {}, actor_name: null, created_at: '' }) as OrderEvent;
    expect(newestFirst([e(3), e(10), e(7)]).map((x) => x.id)).toEqual([10, 7, 3]);
    expect(newestFirst(undefined)).toEqual([]);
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
