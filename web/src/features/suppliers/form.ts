// The supplier dialog's form: filled from a supplier (every field, the address among them, since a
// save replaces the whole supplier), checked, and turned into the saving routes' body.
import type { Supplier, SupplierBody } from './api';

export interface SupplierForm {
  name: string;
  category: string;
  contact_name: string;
  email: string;
  phone: string;
  address: string;
  lead_days: string;
  rating: string;
  notes: string;
  is_active: boolean;
}

export const emptyForm: SupplierForm = {
  name: '', category: '', contact_name: '', email: '', phone: '', address: '', lead_days: '', rating: '',
  notes: '', is_active: true,
};

export function formOf(s: Supplier): SupplierForm {
  return {
    name: s.name,
    category: s.category ?? '',
    contact_name: s.contact_name ?? '',
    email: s.email ?? '',
    phone: s.phone ?? '',
    address: s.address ?? '',
    lead_days: String(s.lead_days ?? ''),
    rating: s.rating ?? '',
    notes: s.notes ?? '',
    is_active: s.is_active,
  };
}

// The page-side checks, each an English text the page translates.
export type FormError = 'Supplier name is required' | 'Lead days must be a whole number' | 'Enter a valid rating';

// The body, or the first check that fails. Texts are sent when given; `lead_days` as a whole number
// (0 when empty), `rating` as decimal text, `is_active` always.
export function bodyOf(f: SupplierForm): { body: SupplierBody } | { error: FormError } {
  const name = f.name.trim();
  if (!name) return { error: 'Supplier name is required' };
  const days = f.lead_days.trim();
  if (days !== '' && !/^\d+$/.test(days)) return { error: 'Lead days must be a whole number' };
  const rating = f.rating.trim();
  if (rating !== '' && !/^[+-]?(\d+\.?\d*|\.\d+)$/.test(rating)) return { error: 'Enter a valid rating' };
  const body: SupplierBody = { name, lead_days: days === '' ? 0 : Number(days), is_active: f.is_active };
  for (const key of ['category', 'contact_name', 'email', 'phone', 'address', 'notes'] as const) {
    const v = f[key].trim();
    if (v) body[key] = v;
  }
  if (rating) body.rating = rating;
  return { body };
}
