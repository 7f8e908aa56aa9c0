import { describe, expect, it } from 'vitest';
import type { Customer } from './api';
import { editBody, emptyForm, formOf, newBody } from './form';

const loaded: Customer = {
  id: 'c1', name: 'Lina', email: 'lina@example.test', phone: '+971 50 123', segment: 'vip', total_visits: 4,
  total_spend: '120.0000', last_visit_at: '2025-03-09 14:02:03+00',
  preferences: { allergies: ['nuts'], seat: 'window' }, notes: null, avg_order: '30.0000000000000000',
};

describe('customer form', () => {
  it('sends a new customer with texts only when given and empty preferences', () => {
    expect(newBody({ ...emptyForm, name: '  Omar ', phone: ' 555 ' })).toEqual({
      body: { name: 'Omar', phone: '555', segment: 'new', preferences: {} },
    });
    expect(newBody({ ...emptyForm, name: 'A', email: 'a@b', notes: 'n', segment: 'at_risk' })).toEqual({
      body: { name: 'A', email: 'a@b', notes: 'n', segment: 'at_risk', preferences: {} },
    });
  });

  it('refuses a blank name before any request', () => {
    expect(newBody({ ...emptyForm, name: '   ' })).toEqual({ error: 'Customer name is required' });
    expect(editBody(loaded, { ...formOf(loaded), name: '' })).toEqual({ error: 'Customer name is required' });
  });

  it('sends the whole loaded record back with the edits, preferences untouched and cleared texts null', () => {
    const checked = editBody(loaded, { ...formOf(loaded), email: ' ', notes: 'terrace', segment: 'frequent' });
    expect(checked).toEqual({
      body: { ...loaded, email: null, notes: 'terrace', segment: 'frequent' },
    });
    if ('body' in checked) expect(checked.body.preferences).toBe(loaded.preferences);
  });
});
