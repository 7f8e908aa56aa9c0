import { describe, expect, it } from 'vitest';
import { cashAmount, changeFor, estimate, isPayable, priceFor, splitLineProblem } from './api';

describe('cart estimates', () => {
  it('price a dine-in cart without packaging and a takeaway one with it', () => {
    const lines = [{ unit_price: '10.0000', quantity: 2 }];
    expect(estimate(lines, 'dine_in')).toEqual({ subtotal: '20.0000', packaging: '0.0000', tax: '1.7000', total: '21.7000' });
    expect(estimate(lines, 'takeaway').total).toBe('22.2000');
    expect(estimate([], 'takeaway').total).toBe('0.0000');
    // Tax to the cent, half away from zero: 8.5 % of 0.30 is 0.0255.
    expect(estimate([{ unit_price: '0.30', quantity: 1 }], 'dine_in').tax).toBe('0.0300');
  });
  it('take the dining option\'s price, else the base', () => {
    const p = { price: '10', takeaway_price: '9', delivery_price: null };
    expect([priceFor(p, 'dine_in'), priceFor(p, 'takeaway'), priceFor(p, 'delivery')]).toEqual(['10', '9', '10']);
  });
});

describe('taking money', () => {
  it('gives change from the tender and never takes more than is owed', () => {
    expect([cashAmount('23.70', '50'), changeFor('23.70', '50')]).toEqual(['23.7000', '26.3000']);
    expect([cashAmount('23.70', '10'), changeFor('23.70', '10')]).toEqual(['10.0000', '0.0000']);
  });
  it('checks a split line against the due', () => {
    expect(splitLineProblem('30', '25')).toBe('exceeds');
    expect(splitLineProblem('25.0005', '25')).toBeNull();
    expect(splitLineProblem('0', '25')).toBe('empty');
    expect(splitLineProblem('abc', '25')).toBe('empty');
    expect(splitLineProblem('12.5', '25')).toBeNull();
  });
  it('lists held, fired and part-paid orders that still owe, not finished ones', () => {
    const o = (status: string, total: string, paid: string) => ({ status, total, paid_amount: paid });
    expect(isPayable(o('held', '10', '0'))).toBe(true);
    expect(isPayable(o('in_kitchen', '10', '4'))).toBe(true);
    expect(isPayable(o('open', '10', '10'))).toBe(false);
    expect(isPayable(o('completed', '10', '0'))).toBe(false);
    expect(isPayable(o('cancelled', '10', '0'))).toBe(false);
  });
});
