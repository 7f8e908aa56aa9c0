import { describe, expect, it } from 'vitest';
import type { ModifierGroup } from '../../shared/products/api';
import {
  activeOrders, cartSummary, totalChange, chosenLines, editableLine, filterTables, initialChoices, mergeLine, missingGroup, orderLink,
  secondAmount, sectionsOf, singleLeg, splitLegs, steppedQuantity, toggleChoice, unitPrice, type CartLine,
} from './api';

const opt = (id: string, extra: Partial<{ is_default: boolean; out_of_stock: boolean; price_delta: string }> = {}) =>
  ({ id, name: id.toUpperCase(), price_delta: '0', is_default: false, out_of_stock: false, ...extra });

const size: ModifierGroup = {
  id: 'size', name: 'Size', required: true, min_select: 1, max_select: 1, input_type: 'radio',
  options: [opt('s', { out_of_stock: true }), opt('m'), opt('l', { price_delta: '1.50' })],
};
const extras: ModifierGroup = {
  id: 'extras', name: 'Extras', required: false, min_select: 0, max_select: 2, input_type: 'checkbox',
  options: [opt('cheese', { is_default: true, price_delta: '0.75' }), opt('bacon', { is_default: true, out_of_stock: true }),
    opt('egg', { price_delta: '1' }), opt('onion')],
};
const sauce: ModifierGroup = {
  id: 'sauce', name: 'Sauce', required: true, min_select: 1, max_select: 0, input_type: 'checkbox', options: [opt('bbq')],
};

describe('the customisation sheet', () => {
  it('starts with in-stock defaults, else a single-choice group\'s first shown option', () => {
    expect(initialChoices([size, extras, sauce])).toEqual({ size: ['m'], extras: ['cheese'], sauce: [] });
    const defaulted = { ...size, options: [opt('m'), opt('l', { is_default: true })] };
    expect(initialChoices([defaulted])).toEqual({ size: ['l'] });
  });

  it('takes a radio option alone and toggles checkboxes up to the maximum', () => {
    const c0 = initialChoices([size, extras]);
    expect(toggleChoice(size, c0, 'l').size).toEqual(['l']);
    const c1 = toggleChoice(extras, c0, 'egg');
    expect(c1.extras).toEqual(['cheese', 'egg']);
    expect(toggleChoice(extras, c1, 'onion').extras).toEqual(['cheese', 'egg']); // full at 2
    expect(toggleChoice(extras, c1, 'cheese').extras).toEqual(['egg']);
  });

  it('names the first required group short of its minimum', () => {
    const c = initialChoices([size, extras, sauce]);
    expect(missingGroup([size, extras, sauce], c)?.name).toBe('Sauce');
    expect(missingGroup([size, extras, sauce], { ...c, sauce: ['bbq'] })).toBeNull();
    // Required with a minimum of 0 still needs one choice.
    expect(missingGroup([{ ...sauce, min_select: 0 }], { sauce: [] })?.name).toBe('Sauce');
  });

  it('prices the base plus the chosen deltas, exactly', () => {
    const c = toggleChoice(extras, toggleChoice(size, initialChoices([size, extras]), 'l'), 'egg');
    const lines = chosenLines([size, extras], c);
    expect(lines.map((l) => l.option_id)).toEqual(['l', 'cheese', 'egg']);
    expect(unitPrice('8.10', lines)).toBe('11.3500');
    expect(unitPrice('0.1', [{ price_delta: '0.2' }])).toBe('0.3000');
  });
});

describe('the cart', () => {
  const line = (over: Partial<CartLine> = {}): CartLine => ({
    product_id: 'p1', name: 'Burger', unit_price: '9.50', quantity: 1, notes: '',
    modifiers: [{ group_id: 'size', option_id: 'm', name: 'M', price_delta: '0' }, { group_id: 'x', option_id: 'e', name: 'E', price_delta: '1' }],
    ...over,
  });

  it('merges lines of equal product, choices (in any order) and notes', () => {
    const a = line();
    const swapped = line({ quantity: 2, modifiers: [...a.modifiers].reverse() });
    expect(mergeLine([a], swapped)).toEqual([{ ...a, quantity: 3 }]);
    expect(mergeLine([a], line({ notes: 'no salt' }))).toHaveLength(2);
    expect(mergeLine([a], line({ modifiers: a.modifiers.slice(0, 1) }))).toHaveLength(2);
    expect(mergeLine([a], line({ product_id: 'p2' }))).toHaveLength(2);
  });

  it('counts items and totals them', () => {
    expect(cartSummary([line({ quantity: 2 }), line({ product_id: 'p2', unit_price: '0.10', quantity: 3 })]))
      .toEqual({ count: 5, total: '19.3000' });
  });
});

describe('the order page', () => {
  it('sends nothing for a step to 0 or below', () => {
    expect(steppedQuantity(2, -1)).toBe(1);
    expect(steppedQuantity(1, -1)).toBeNull();
    expect(steppedQuantity(1, 1)).toBe(2);
  });

  it('edits only unsent lines of an order that takes lines', () => {
    expect(editableLine({ status: 'open' }, { status: 'new' })).toBe(true);
    expect(editableLine({ status: 'in_kitchen' }, { status: 'new' })).toBe(true);
    expect(editableLine({ status: 'in_kitchen' }, { status: 'sent' })).toBe(false);
    expect(editableLine({ status: 'completed' }, { status: 'new' })).toBe(false);
  });

  it('lists open, new, held, ready and in-kitchen orders, each linked to its table', () => {
    const rows = ['open', 'new', 'held', 'ready', 'in_kitchen', 'preparing', 'completed', 'cancelled'].map((status) => ({ status }));
    expect(activeOrders(rows).map((o) => o.status)).toEqual(['open', 'new', 'held', 'ready', 'in_kitchen']);
    expect(orderLink({ table_id: 'a b' })).toBe('/waiter/table/a%20b/order');
    expect(orderLink({ table_id: null })).toBe('/orders');
  });
});

describe('the table cards', () => {
  const tables = [
    { name: 'T1', section_name: 'Patio' }, { name: 'Bar 2', section_name: 'Bar' }, { name: 't10', section_name: 'Patio' },
    { name: 'Lone', section_name: null },
  ];
  it('filters by name, any case, and by section', () => {
    expect(filterTables(tables, ' t1', '').map((t) => t.name)).toEqual(['T1', 't10']);
    expect(filterTables(tables, '', 'Bar').map((t) => t.name)).toEqual(['Bar 2']);
    expect(filterTables(tables, '10', 'Patio').map((t) => t.name)).toEqual(['t10']);
    expect(sectionsOf(tables)).toEqual(['Bar', 'Patio']);
  });
});

describe('the payment', () => {
  it('pays one method with the entered amount, else the due; the tender is cash\'s own', () => {
    expect(singleLeg('cash', '23.7000', '', '50')).toEqual({ method: 'cash', amount: '23.7000', amount_tendered: '50.0000' });
    expect(singleLeg('cash', '23.7000', '', '')).toEqual({ method: 'cash', amount: '23.7000', amount_tendered: '23.7000' });
    expect(singleLeg('card', '23.7000', '10', '50')).toEqual({ method: 'card', amount: '10.0000', amount_tendered: '10.0000' });
    expect(singleLeg('house_account', '5.0000', ' ', '')).toEqual({ method: 'house_account', amount: '5.0000', amount_tendered: '5.0000' });
  });

  it('refuses an amount that is not one, and cash tendered short of the amount', () => {
    for (const [amount, tendered] of [['abc', ''], ['12,50', ''], ['-5', ''], ['0', ''], ['', 'x'], ['', '0']]) {
      expect(singleLeg('cash', '23.7000', amount!, tendered!), `${amount}/${tendered}`).toBe('invalid');
    }
    expect(singleLeg('cash', '32.4000', '', '20')).toBe('short');
    expect(singleLeg('cash', '32.4000', '10', '20')).toEqual({ method: 'cash', amount: '10.0000', amount_tendered: '20.0000' });
    // The tender only counts for cash.
    expect(singleLeg('card', '32.4000', '', '20')).toEqual({ method: 'card', amount: '32.4000', amount_tendered: '32.4000' });
  });

  it('adds the change of the legs exactly', () => {
    expect(totalChange([{ change_due: 0.1 }, { change_due: 0.2 }])).toBe('0.3000');
    expect(totalChange([])).toBe('0.0000');
  });

  it('splits the due over two methods, both above 0', () => {
    expect(splitLegs('23.7000', { method: 'cash', amount: '10.2' }, 'card')).toEqual([
      { method: 'cash', amount: '10.2000', amount_tendered: '10.2000' },
      { method: 'card', amount: '13.5000', amount_tendered: '13.5000' },
    ]);
    for (const first of ['', '0', '-1', '23.70', '30', 'x', '0.004']) {
      expect(splitLegs('23.7000', { method: 'cash', amount: first }, 'card'), first).toBeNull();
    }
  });

  it('takes the amounts entered in cents, as the server does', () => {
    // Half of 23.71: the first leg is 11.86, so the second is the 11.85 left, not another 11.855.
    expect(splitLegs('23.7100', { method: 'card', amount: '11.855' }, 'card')).toEqual([
      { method: 'card', amount: '11.8600', amount_tendered: '11.8600' },
      { method: 'card', amount: '11.8500', amount_tendered: '11.8500' },
    ]);
    expect(secondAmount('23.7100', '11.855')).toBe('11.8500');
    expect(singleLeg('cash', '23.7100', '10.004', '20.005')).toEqual({ method: 'cash', amount: '10.0000', amount_tendered: '20.0100' });
    expect(singleLeg('card', '23.7100', '0.004', '')).toBe('invalid');
  });
});
