// The customer dialog's form: filled from a customer, checked, and turned into the body of a new
// customer or of the edit, which carries the whole record back (its preferences as loaded) because
// the server replaces every saved field.
import type { Customer, NewCustomer } from './api';

export interface CustomerForm {
  name: string;
  email: string;
  phone: string;
  segment: string;
  notes: string;
}

export const emptyForm: CustomerForm = { name: '', email: '', phone: '', segment: 'new', notes: '' };

export function formOf(c: Customer): CustomerForm {
  return { name: c.name, email: c.email ?? '', phone: c.phone ?? '', segment: c.segment, notes: c.notes ?? '' };
}

export type FormError = 'Customer name is required';

type Checked<T> = { body: T } | { error: FormError };

const texts = ['email', 'phone', 'notes'] as const;

export function newBody(f: CustomerForm): Checked<NewCustomer> {
  const name = f.name.trim();
  if (!name) return { error: 'Customer name is required' };
  const body: NewCustomer = { name, segment: f.segment, preferences: {} };
  for (const key of texts) {
    const v = f[key].trim();
    if (v) body[key] = v;
  }
  return { body };
}

// A cleared text is sent as null, which clears it.
export function editBody(loaded: Customer, f: CustomerForm): Checked<Customer> {
  const name = f.name.trim();
  if (!name) return { error: 'Customer name is required' };
  const body: Customer = { ...loaded, name, segment: f.segment };
  for (const key of texts) body[key] = f[key].trim() || null;
  return { body };
}
