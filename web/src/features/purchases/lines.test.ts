import { describe, expect, it } from 'vitest';
import type { POItem } from './api';
import { decimalOf, emptyLine, orderBody, orderEstimate, receivable, receiveBody, receiveFormOf, remaining,
  type HeaderForm } from './lines';

const header: HeaderForm = { supplier_id: 's1', location_id: 'l1', order_date: '2025-03-01', expected_date: '',
  payment_terms: '', notes: '' };

const item = (id: string, quantity: number, received_qty: number, unit_cost = 2): POItem => ({
  id, ingredient_id: `i-${id}`, ingredient_name: id, quantity, unit: 'kg', unit_cost, tax_pct: 0, received_qty,
  line_total: quantity * unit_cost,
});

describe('decimals as typed', () => {
  it.each([['12', 12], [' 0.5 ', 0.5], ['.5', 0.5], ['-2', -2], ['', null], ['1e3', null], ['1,5', null], ['x', null]])(
    '%j reads %j', (text, value) => expect(decimalOf(text)).toBe(value));
});

describe('the new order', () => {
  it('sends the expected date, terms, notes, units and tax only when given, and numbers as numbers', () => {
    const out = orderBody(header, [
      { ingredient_id: 'a', quantity: '2.5', unit: 'kg', unit_cost: '1.333333', tax_pct: '15' },
      { ...emptyLine, ingredient_id: 'b', quantity: '1', unit_cost: '0' },
    ]);
    expect(out).toEqual({ body: { supplier_id: 's1', location_id: 'l1', order_date: '2025-03-01', items: [
      { ingredient_id: 'a', quantity: 2.5, unit: 'kg', unit_cost: 1.333333, tax_pct: 15 },
      { ingredient_id: 'b', quantity: 1, unit_cost: 0 },
    ] } });
    expect(orderBody({ ...header, expected_date: '2025-03-09', notes: ' rush ' }, [{ ...emptyLine, ingredient_id: 'a',
      quantity: '1', unit_cost: '1' }])).toMatchObject({ body: { expected_date: '2025-03-09', notes: 'rush' } });
  });

  it.each([
    [{ supplier_id: '' }, [{ ...emptyLine, ingredient_id: 'a', quantity: '1', unit_cost: '1' }], 'Choose a supplier'],
    [{ location_id: '' }, [{ ...emptyLine, ingredient_id: 'a', quantity: '1', unit_cost: '1' }], 'Choose a receiving location'],
    [{}, [], 'Add at least one line'],
    [{}, [{ ...emptyLine, quantity: '1', unit_cost: '1' }], 'Every line needs an ingredient'],
    [{}, [{ ...emptyLine, ingredient_id: 'a', quantity: '0', unit_cost: '1' }], 'Every line needs a quantity greater than 0'],
    [{}, [{ ...emptyLine, ingredient_id: 'a', quantity: 'two', unit_cost: '1' }], 'Every line needs a quantity greater than 0'],
    [{}, [{ ...emptyLine, ingredient_id: 'a', quantity: '1', unit_cost: '' }], 'Enter a valid unit cost'],
    [{}, [{ ...emptyLine, ingredient_id: 'a', quantity: '1', unit_cost: '1', tax_pct: '-5' }], 'Enter a valid tax percentage'],
  ])('refuses %j %j with "%s"', (change, lines, error) => {
    expect(orderBody({ ...header, ...change }, lines)).toEqual({ error });
  });

  it('estimates line totals, tax and total', () => {
    expect(orderEstimate([
      { ...emptyLine, quantity: '2', unit_cost: '10', tax_pct: '15' },
      { ...emptyLine, quantity: '4', unit_cost: '0.5' },
      { ...emptyLine, quantity: 'x', unit_cost: '3' },
    ])).toEqual({ subtotal: 22, tax: 3, total: 25 });
  });
});

describe('a receipt', () => {
  const items = [item('a', 10, 4), item('b', 5, 5), item('c', 3, 0)];
  const forms = Object.fromEntries(items.map((i) => [i.id, receiveFormOf(i)]));

  it('opens each line empty at the ordered cost, and shows what remains in whole ten-thousandths', () => {
    expect(forms.a).toEqual({ quantity: '', unit_cost: '2', batch_no: '', expires_at: '' });
    expect(remaining(item('x', 10, 4.1))).toBe(5.9);
    expect(remaining(item('x', 10, 12))).toBe(0);
  });

  it('sends only the lines given a quantity above 0, with batch and expiry when given', () => {
    const out = receiveBody(items, {
      ...forms,
      a: { ...forms.a!, quantity: '6', batch_no: ' L1 ', expires_at: '2031-01-31' },
      b: { ...forms.b!, quantity: '0' },
      c: { ...forms.c!, quantity: '1.5', unit_cost: '0' },
    }, ' van 2 ');
    expect(out).toEqual({ body: { notes: 'van 2', lines: [
      { po_item_id: 'a', quantity: 6, unit_cost: 2, batch_no: 'L1', expires_at: '2031-01-31' },
      { po_item_id: 'c', quantity: 1.5, unit_cost: 0 },
    ] } });
  });

  it.each([
    [{}, 'Each line must have a received quantity greater than 0'],
    [{ b: { quantity: '0' } }, 'Each line must have a received quantity greater than 0'],
    [{ a: { quantity: '2' }, c: { quantity: '-1' } }, 'Each line must have a received quantity greater than 0'],
    [{ a: { quantity: 'lots' } }, 'Each line must have a received quantity greater than 0'],
    [{ a: { quantity: '2', unit_cost: '' } }, 'Enter a valid unit cost'],
  ])('refuses %j with "%s"', (change, error) => {
    const given = { ...forms };
    for (const [id, f] of Object.entries(change)) given[id] = { ...forms[id]!, ...f };
    expect(receiveBody(items, given, '')).toEqual({ error });
  });

  it('is offered for sent and partly received orders only', () => {
    expect(['draft', 'sent', 'partially_received', 'fully_received', 'cancelled'].filter(receivable))
      .toEqual(['sent', 'partially_received']);
  });
});
