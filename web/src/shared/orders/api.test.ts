import { describe, expect, it } from 'vitest';
import {
  amountDue, cents, newestFirst, optionNames, paidRefundedNet, positive, quickAmounts, remainingDue, type OrderEvent,
  type Payment,
} from './api';

describe('order helpers', () => {
  it('take money in cents, half away from zero, from the text as entered', () => {
    expect([cents('11.855'), cents('0.00495'), cents('-2.125'), cents('20')]).toEqual([11.86, 0, -2.13, 20]);
    expect([positive('0.004'), positive('0.005'), positive('x')]).toEqual([false, true, false]);
  });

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

  it.each([
    ['open', '23.7000'],
    ['in_kitchen', '23.7000'],
    ['held', '23.7000'],
    ['completed', '0.0000'],
    ['refunded', '0.0000'],
    ['cancelled', '0.0000'],
  ])('leave a %s order of 33.70 with 10.00 paid owing %s', (status, due) => {
    expect(amountDue({ status, total: '33.7000', paid_amount: '10.0000' })).toBe(due);
  });

  it('split what was paid into what went back and what the order keeps', () => {
    const pay = (amount: string) => ({ amount }) as Payment;
    // 20.00 and 10.00 paid, 3.50 refunded: the order keeps 26.50.
    expect(paidRefundedNet({ paid_amount: '26.5000', payments: [pay('20.0000'), pay('10.0000')] }))
      .toEqual({ paid: '30.0000', refunded: '3.5000', net: '26.5000' });
    expect(paidRefundedNet({ paid_amount: '0.0000', payments: undefined }))
      .toEqual({ paid: '0.0000', refunded: '0.0000', net: '0.0000' });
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
