import { describe, expect, it } from 'vitest';
import { ingredientOptions, type OverviewRow } from './api';
import { expiryRows, filterRows, lowStockRows } from './filters';
import { adjustBody, countBody, receiveBody, sheetAt, stockValue, transferBody, variance, wasteBody } from './forms';

const row = (over: Partial<OverviewRow>): OverviewRow => ({
  id: 'i1', name: 'Basil', sku: null, category: null, unit: 'kg', reorder_point: '2.0000', avg_cost: '1.000000',
  supplier_id: null, supplier_name: null, image_url: null, location_id: 'L1', location_name: 'Walk-in',
  on_hand: '5.0000', reserved: '0.0000', in_transit: '0.0000', available: '5.00', last_received_at: null, expiry: null,
  status: 'in_stock', ...over,
});

describe('stock bodies', () => {
  const line = { key: 'k', ingredient_id: 'i1', quantity: '2.5', unit_cost: '1.10', expires_at: '' };

  it('a receipt sends numbers, and the expiry only when given', () => {
    expect(receiveBody('L1', [line, { ...line, ingredient_id: 'i2', quantity: '0.0001', expires_at: '2030-01-31' }])).toEqual({
      location_id: 'L1',
      lines: [{ ingredient_id: 'i1', quantity: 2.5, unit_cost: 1.1 },
        { ingredient_id: 'i2', quantity: 0.0001, unit_cost: 1.1, expires_at: '2030-01-31' }],
    });
    expect(JSON.stringify(receiveBody('L1', [{ ...line, quantity: '1234567890.1234' }]).lines[0]!.quantity)).toBe('1234567890.1234');
  });

  it.each([
    ['', [line], 'Choose a location'],
    ['L1', [], 'Add at least one line'],
    ['L1', [{ ...line, ingredient_id: '' }], 'Choose an ingredient for every line'],
    ['L1', [{ ...line, quantity: '0' }], 'Enter a quantity above zero'],
    ['L1', [{ ...line, quantity: '-1' }], 'Enter a quantity above zero'],
    ['L1', [{ ...line, quantity: '0.00001' }], 'Enter a quantity above zero'],
    ['L1', [{ ...line, unit_cost: '' }], 'Enter a valid unit cost'],
    ['L1', [{ ...line, unit_cost: 'free' }], 'Enter a valid unit cost'],
  ])('a receipt at %j of %j is refused: %s', (location, lines, message) => {
    expect(() => receiveBody(location, lines)).toThrow(message);
  });

  it('waste names one of the seven reasons and sends a note only when given', () => {
    const w = { ingredient_id: 'i1', location_id: 'L1', quantity: '1.5', reason: 'spoilage', note: '  ' };
    expect(wasteBody(w)).toEqual({ ingredient_id: 'i1', location_id: 'L1', quantity: 1.5, reason: 'spoilage' });
    expect(wasteBody({ ...w, note: ' dropped ' })).toMatchObject({ note: 'dropped' });
    expect(() => wasteBody({ ...w, reason: 'theft' })).toThrow('Choose a reason');
    expect(() => wasteBody({ ...w, location_id: '' })).toThrow('Choose a location');
  });

  it('an adjustment sends a signed delta and refuses zero', () => {
    const a = { ingredient_id: 'i1', location_id: 'L1', delta: '-3', reason: ' broken ' };
    expect(adjustBody(a)).toEqual({ ingredient_id: 'i1', location_id: 'L1', delta: -3, reason: 'broken' });
    for (const delta of ['0', '-0.00', '', 'x']) expect(() => adjustBody({ ...a, delta })).toThrow('Enter a quantity other than zero');
  });

  it('a count sends only the counted items, zero included, with the note when given', () => {
    expect(countBody('L1', '', { i1: '7', i2: '', i3: '0', i4: '  ' })).toEqual({
      location_id: 'L1', lines: [{ ingredient_id: 'i1', counted_qty: 7 }, { ingredient_id: 'i3', counted_qty: 0 }],
    });
    expect(countBody('L1', ' weekly ', { i1: '1' })).toMatchObject({ note: 'weekly' });
    expect(() => countBody('L1', '', { i1: '' })).toThrow('Enter at least one count');
    expect(() => countBody('L1', '', { i1: 'seven' })).toThrow('Enter a valid count');
  });

  it('a transfer sends its dates and notes when given and refuses one location twice', () => {
    const f = { from_location: 'L1', to_location: 'L2', expected_date: '', notes: '',
      lines: [{ key: 'k', ingredient_id: 'i1', quantity: '2' }] };
    expect(transferBody(f)).toEqual({ from_location: 'L1', to_location: 'L2', items: [{ ingredient_id: 'i1', quantity: 2 }] });
    expect(transferBody({ ...f, expected_date: '2030-02-01', notes: 'van' })).toMatchObject({ expected_date: '2030-02-01', notes: 'van' });
    expect(() => transferBody({ ...f, to_location: 'L1' })).toThrow('Source and destination must differ');
    expect(() => transferBody({ ...f, lines: [] })).toThrow('Add at least one line');
  });
});

describe('sheets, pickers and filters', () => {
  it.each([
    ['10.0000', '7', '-3.0000'],
    ['10.0000', '12', '2.0000'],
    ['0.3000', '0.1', '-0.2000'],
    ['0', '0', '0.0000'],
    ['5.0000', 'x', null],
  ])('on hand %s counted %s varies by %s', (onHand, counted, want) => {
    expect(variance(onHand, counted)).toBe(want);
  });

  it('offers each ingredient once and a sheet of the chosen location only', () => {
    const rows = [row({}), row({ location_id: 'L2' }), row({ id: 'i2', name: 'Cumin', location_id: null })];
    expect(ingredientOptions(rows).map((o) => o.id)).toEqual(['i1', 'i2']);
    expect(sheetAt(rows, 'L2')).toEqual([rows[1]]);
    expect(sheetAt(rows, '')).toEqual([]);
    expect(stockValue('3.0000', '0.333333')).toBe('1.00');
    expect(stockValue('1.5000', '0.100000')).toBe('0.15');
  });

  it('filters by location, category, text and the low, out and expiring states', () => {
    const rows = [
      row({ id: 'a', name: 'Apples', sku: 'APL', category: 'fruit', on_hand: '1.0000' }),
      row({ id: 'b', name: 'Basil', on_hand: '0.0000', status: 'out_stock', location_id: 'L2' }),
      row({ id: 'c', name: 'Cream', on_hand: '2.0000', status: 'expiring_soon', expiry: '2030-01-05' }),
      row({ id: 'd', name: 'Dill', on_hand: '9.0000', expiry: '2030-01-02' }),
    ];
    const f = { location: '', category: '', status: '' as const, q: '' };
    const ids = (r: OverviewRow[]) => r.map((x) => x.id);
    expect(ids(filterRows(rows, { ...f, status: 'low' }))).toEqual(['a', 'c']); // at the reorder point counts
    expect(ids(filterRows(rows, { ...f, status: 'out' }))).toEqual(['b']);
    expect(ids(filterRows(rows, { ...f, status: 'expiring' }))).toEqual(['c']);
    expect(ids(filterRows(rows, { ...f, location: 'L2' }))).toEqual(['b']);
    expect(ids(filterRows(rows, { ...f, category: 'fruit' }))).toEqual(['a']);
    expect(ids(filterRows(rows, { ...f, q: 'apl' }))).toEqual(['a']);
    expect(ids(lowStockRows(rows))).toEqual(['a', 'b', 'c']);
    expect(ids(expiryRows(rows))).toEqual(['d', 'c']);
  });
});
