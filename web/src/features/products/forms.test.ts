import { describe, expect, it } from 'vitest';
import type { ModifierGroup, Product } from './api';
import {
  availabilityBody, filterAvailability, groupBody, groupForm, newOption, productBody, productCards, productForm,
  profitPreview, recipeBody, recipeTotal, type ProductForm,
} from './forms';

const product = (over: Partial<Product> = {}): Product => ({
  id: 'p1', category_id: 'c1', station_id: null, name: 'Burger', sku: 'BRG', barcode: null, description: 'Beef',
  image_url: null, price: '12.5000', takeaway_price: '11.0000', delivery_price: null, cost: '4.0000',
  tax_class: 'reduced', tags: ['grill'], show_on_pos: true, allow_open_price: false, track_inventory: true,
  is_available: true, out_of_stock: true, discontinued: false, published: false, category_name: 'Mains',
  station_name: null, food_cost_pct: '32.0', margin_pct: '68.0', qty_sold: 3, revenue: '37.5000', ...over,
});

const form = (over: Partial<ProductForm> = {}): ProductForm => ({ ...productForm(), name: 'Soup', price: '6', ...over });

describe('product bodies', () => {
  it('a new product sends its texts, tags and four switches, leaving empty texts and the hidden flags out', () => {
    expect(productBody(form({ sku: ' SP-1 ', tags: 'hot, , veg ', takeaway_price: '', cost: '' }))).toEqual({
      name: 'Soup', price: '6', sku: 'SP-1', tags: ['hot', 'veg'],
      show_on_pos: true, allow_open_price: false, track_inventory: true, is_available: true,
    });
  });

  it('an edit sends the flags and tax class it does not show as loaded, and drops a cleared price', () => {
    const loaded = product();
    const body = productBody({ ...productForm(loaded), takeaway_price: '', name: 'Burger XL' }, loaded);
    expect(body).toMatchObject({ name: 'Burger XL', price: '12.5000', cost: '4.0000', category_id: 'c1',
      out_of_stock: true, discontinued: false, published: false, tax_class: 'reduced', tags: ['grill'] });
    expect(body).not.toHaveProperty('takeaway_price');
    expect(body).not.toHaveProperty('station_id');
  });

  it.each([
    [{ name: '  ' }, 'Product name is required'],
    [{ price: '' }, 'Enter a valid price'],
    [{ price: 'ten' }, 'Enter a valid price'],
    [{ price: '-1' }, 'Enter a valid price'],
    [{ price: '1.23456' }, 'Enter a valid price'],
    [{ delivery_price: '1,5' }, 'Enter a valid price'],
    [{ cost: 'x' }, 'Enter a valid cost'],
  ])('%j is refused before any request: %s', (over, message) => {
    expect(() => productBody(form(over))).toThrow(message);
  });

  it('the availability switch sends the whole product with is_available inverted', () => {
    const body = availabilityBody(product());
    expect(Object.keys(body).sort()).toEqual(['allow_open_price', 'barcode', 'category_id', 'cost', 'delivery_price',
      'description', 'discontinued', 'image_url', 'is_available', 'name', 'out_of_stock', 'price', 'published',
      'show_on_pos', 'sku', 'station_id', 'tags', 'takeaway_price', 'tax_class', 'track_inventory']);
    expect(body).toMatchObject({ is_available: false, out_of_stock: true, published: false, tax_class: 'reduced',
      delivery_price: null, station_id: null });
    expect(availabilityBody(product({ is_available: false })).is_available).toBe(true);
  });
});

describe('previews in fixed point', () => {
  it.each([
    ['12.5', '4', { profit: '8.50', margin: '68.0' }],
    ['0.3', '0.1', { profit: '0.20', margin: '66.7' }], // 0.3 - 0.1 in binary floats is 0.19999999999999998
    ['1.1', '2.2', { profit: '-1.10', margin: '-100.0' }],
    ['10', '', { profit: '10.00', margin: '100.0' }],
    ['0.0001', '0', { profit: '0.00', margin: '100.0' }],
    ['0', '1', null],
    ['', '1', null],
    ['5', 'abc', null],
  ])('price %j and cost %j give %j', (price, cost, want) => {
    expect(profitPreview(price, cost)).toEqual(want);
  });

  it('the cards count the rows shown and average their margins exactly', () => {
    const rows = [product({ margin_pct: '10.1' }), product({ id: 'p2', margin_pct: '10.2', out_of_stock: false }),
      product({ id: 'p3', margin_pct: null, is_available: false, out_of_stock: false })];
    expect(productCards(rows)).toEqual({ total: 3, active: 1, outOfStock: 1, avgMargin: '10.2' }); // 10.15 rounds up
    expect(productCards([]).avgMargin).toBeNull();
    expect(filterAvailability(rows, 'available').map((p) => p.id)).toEqual(['p2']);
    expect(filterAvailability(rows, 'out_of_stock').map((p) => p.id)).toEqual(['p1', 'p3']);
  });

  it('the recipe total multiplies and adds in millionths', () => {
    expect(recipeTotal([{ quantity: '0.25', unit_cost: '4' }, { quantity: '2', unit_cost: '1.5' }])).toBe('4.0000');
    expect(recipeTotal([{ quantity: '0.1', unit_cost: '0.2' }, { quantity: '0.1', unit_cost: '0.2' },
      { quantity: '0.1', unit_cost: '0.2' }])).toBe('0.0600');
    expect(recipeTotal([{ quantity: 'some', unit_cost: '3' }, { quantity: '1', unit_cost: null }])).toBe('0.0000');
  });
});

describe('group and recipe bodies', () => {
  const loaded: ModifierGroup = {
    id: 'g1', name: 'Size', required: true, min_select: 1, max_select: 1, input_type: 'radio', sort_order: 3,
    options: [{ id: 'o1', group_id: 'g1', name: 'Large', price_delta: '1.5000', is_default: false, out_of_stock: true, sort_order: 0 }],
  };

  it('an edit keeps the group id and each option\'s out-of-stock flag, and sends no sort order', () => {
    expect(groupBody(groupForm(loaded))).toEqual({
      id: 'g1', name: 'Size', required: true, min_select: 1, max_select: 1, input_type: 'radio',
      options: [{ id: 'o1', name: 'Large', price_delta: '1.5000', is_default: false, out_of_stock: true }],
    });
  });

  it('a new group defaults its maximum to the option count and each new option to delta 0, in stock', () => {
    const f = { ...groupForm(), name: 'Sauce', input_type: 'checkbox' as const,
      options: [{ ...newOption(), name: 'Mayo' }, { ...newOption(), name: 'Chili', price_delta: ' ' }] };
    expect(groupBody(f)).toEqual({
      name: 'Sauce', required: false, min_select: 0, max_select: 2, input_type: 'checkbox',
      options: [{ name: 'Mayo', price_delta: '0', is_default: false, out_of_stock: false },
        { name: 'Chili', price_delta: '0', is_default: false, out_of_stock: false }],
    });
  });

  it.each([
    [{ name: '' }, 'Group name is required'],
    [{ max_select: '1.5' }, 'Minimum and maximum must be whole numbers'],
    [{ min_select: '-1' }, 'Minimum and maximum must be whole numbers'],
    [{ options: [{ ...newOption(), name: '' }] }, 'Each option needs a name'],
    [{ options: [{ ...newOption(), name: 'X', price_delta: '1.2.3' }] }, 'Enter a valid price delta'],
  ])('%j is refused: %s', (over, message) => {
    expect(() => groupBody({ ...groupForm(loaded), ...over })).toThrow(message);
  });

  it('recipe lines send quantity "0", yield "100" and no unit when left empty', () => {
    const line = { key: 'k', ingredient_name: 'Beef', unit_cost: null };
    expect(recipeBody([
      { ...line, ingredient_id: 'i1', quantity: '', unit: '', yield_pct: '' },
      { ...line, ingredient_id: 'i2', quantity: '0.25', unit: 'kg', yield_pct: '90' },
    ])).toEqual([
      { ingredient_id: 'i1', quantity: '0', yield_pct: '100' },
      { ingredient_id: 'i2', quantity: '0.25', unit: 'kg', yield_pct: '90' },
    ]);
    expect(() => recipeBody([{ ...line, ingredient_id: ' ', quantity: '1', unit: '', yield_pct: '' }]))
      .toThrow('Choose an ingredient for every line');
  });
});
