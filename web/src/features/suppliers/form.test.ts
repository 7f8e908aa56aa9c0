import { describe, expect, it } from 'vitest';
import type { Supplier } from './api';
import { bodyOf, emptyForm, formOf } from './form';

const stored: Supplier = {
  id: 's1', name: 'Fresh Farms', category: 'produce', contact_name: 'Nadia', email: null, phone: '555',
  address: '1 Market Rd', lead_days: 3, rating: '4.5', is_active: false, notes: null, outstanding: '0',
  total_purchases: '0', last_purchase_at: null, open_pos: 0,
};

describe('supplier form', () => {
  it('opens an edit with every stored field, the address among them, and saves them back unchanged', () => {
    const form = formOf(stored);
    expect(form.address).toBe('1 Market Rd');
    expect(bodyOf(form)).toEqual({
      body: { name: 'Fresh Farms', category: 'produce', contact_name: 'Nadia', phone: '555', address: '1 Market Rd',
        lead_days: 3, rating: '4.5', is_active: false },
    });
  });

  it('always sends lead_days as a whole number and is_active, and leaves out empty texts', () => {
    expect(bodyOf({ ...emptyForm, name: ' Bare ' })).toEqual({ body: { name: 'Bare', lead_days: 0, is_active: true } });
  });

  it.each([
    [{ name: '  ' }, 'Supplier name is required'],
    [{ name: 'x', lead_days: '2.5' }, 'Lead days must be a whole number'],
    [{ name: 'x', lead_days: '-1' }, 'Lead days must be a whole number'],
    [{ name: 'x', rating: 'good' }, 'Enter a valid rating'],
    [{ name: 'x', rating: '4,5' }, 'Enter a valid rating'],
  ])('refuses %j with "%s"', (change, error) => {
    expect(bodyOf({ ...emptyForm, ...change })).toEqual({ error });
  });

  it('sends a rating as the text typed, for the server to round', () => {
    expect(bodyOf({ ...emptyForm, name: 'x', rating: '4' })).toMatchObject({ body: { rating: '4' } });
    expect(bodyOf({ ...emptyForm, name: 'x', rating: '.5' })).toMatchObject({ body: { rating: '.5' } });
  });
});
