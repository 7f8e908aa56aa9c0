import { describe, expect, it } from 'vitest';
import {
  cashAmount, changeFor, estimate, isClosable, isPayable, newSplitGroup, priceFor, splitLineProblem, unsentLines,
} from './api';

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
  it('closes a reopened order left at what it had paid, not one that owes, has nothing paid or is done', () => {
    const o = (status: string, total: string, paid: string) => ({ status, total, paid_amount: paid });
    expect(isClosable(o('open', '23.70', '23.70'))).toBe(true);
    expect(isClosable(o('ready', '23.70', '23.7000'))).toBe(true);
    expect(isClosable(o('open', '23.70', '20'))).toBe(false);
    expect(isClosable(o('open', '0', '0'))).toBe(false);
    expect(isClosable(o('completed', '23.70', '23.70'))).toBe(false);
    // A prepaid takeaway the kitchen made ready is closed already.
    expect(isClosable(o('ready_for_pickup', '11.35', '11.35'))).toBe(false);
  });
  it('counts the lines the kitchen never had', () => {
    const line = (status: string, fired_at: string | null) => ({ status, fired_at });
    expect(unsentLines({ items: [line('new', null), line('sent', '2031-01-01'), line('voided', null), line('comped', null)] as never }))
      .toBe(1);
    expect(unsentLines({})).toBe(0);
  });
  it('groups the parts of a split under a version 4 UUID', () => {
    const a = newSplitGroup();
    expect(a).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(newSplitGroup()).not.toBe(a);
  });
});
