import { describe, expect, it } from 'vitest';
import { newestFirst, optionNames, quickAmounts, remainingDue, type OrderEvent } from './api';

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

  it('put the newest history entry first', () => {
    const e = (id: number) => ({ id, event: 'x', payload: {}, actor_name: null, created_at: '' }) as OrderEvent;
    expect(newestFirst([e(3), e(10), e(7)]).map((x) => x.id)).toEqual([10, 7, 3]);
    expect(newestFirst(undefined)).toEqual([]);
  });

  it('offer quick amounts not below the due, at most three', () => {
    expect(quickAmounts('23.70')).toEqual(['23.7000', '50.0000', '100.0000']);
    expect(quickAmounts('5')).toEqual(['5.0000', '20.0000', '50.0000']);
    expect(quickAmounts('20')).toEqual(['20.0000', '50.0000', '100.0000']);
    expect(quickAmounts('150')).toEqual(['150.0000']);
  });
});
