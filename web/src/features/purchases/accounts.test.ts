import { describe, expect, it } from 'vitest';
import {
  amendBody, emptyInvoiceLine, invoiceBody, invoiceEstimate, paymentBody, returnBody, returnTotal, snapshotOf,
  unappliedOf, type InvoiceHead, type InvoiceLineForm,
} from './accounts';

const head: InvoiceHead = {
  supplier_id: 's1', po_id: '', supplier_inv_no: '', kind: 'credit', issue_date: '2025-03-01', due_date: '', notes: '',
};
const line = (change: Partial<InvoiceLineForm>): InvoiceLineForm => ({ ...emptyInvoiceLine, description: 'Flour', ...change });

describe('invoice form', () => {
  it.each([
    // 2 × 10 − 1 at 10 %: 19 + 1.9.
    { lines: [line({ quantity: '2', unit_price: '10', discount: '1', tax_pct: '10' })], subtotal: '19.00', tax: '1.90', total: '20.90' },
    // Sums that binary floats get wrong: 0.1 × 3 and 0.7 × 3 at 15 %.
    { lines: [line({ quantity: '3', unit_price: '0.1' }), line({ quantity: '3', unit_price: '0.7', tax_pct: '15' })],
      subtotal: '2.40', tax: '0.32', total: '2.72' },
    // Half a cent of tax rounds away from zero, once, on the total.
    { lines: [line({ quantity: '1', unit_price: '0.05', tax_pct: '10' })], subtotal: '0.05', tax: '0.01', total: '0.06' },
    // The subtotal and the tax each in cents, and the total their sum: 0.01 + 0.00, not 0.0154 rounded.
    { lines: [line({ quantity: '1', unit_price: '0.014', tax_pct: '10' })], subtotal: '0.01', tax: '0.00', total: '0.01' },
    { lines: [line({ quantity: '', unit_price: 'x' })], subtotal: '0.00', tax: '0.00', total: '0.00' },
  ])('estimates $total', ({ lines, subtotal, tax, total }) => {
    expect(invoiceEstimate(lines)).toEqual({ subtotal, tax, total });
  });

  it('always sends charges "0" and the optional members only when given', () => {
    const got = invoiceBody(head, [line({ quantity: '2', unit_price: '1.5' })]);
    expect(got).toEqual({
      body: { supplier_id: 's1', kind: 'credit', issue_date: '2025-03-01', charges: '0',
        lines: [{ description: 'Flour', quantity: 2, unit_price: 1.5 }] },
    });
    const full = invoiceBody({ ...head, po_id: 'po1', supplier_inv_no: ' S-1 ', due_date: '2025-04-01', notes: 'n' },
      [line({ ingredient_id: 'i1', quantity: '1', unit_price: '2', discount: '0.5', tax_pct: '6.5' })]);
    expect(full).toEqual({
      body: { supplier_id: 's1', kind: 'credit', issue_date: '2025-03-01', charges: '0', po_id: 'po1', supplier_inv_no: 'S-1',
        due_date: '2025-04-01', notes: 'n',
        lines: [{ ingredient_id: 'i1', description: 'Flour', quantity: 1, unit_price: 2, discount: 0.5, tax_pct: 6.5 }] },
    });
  });

  it.each([
    { h: { ...head, supplier_id: '' }, lines: [line({ unit_price: '1' })], error: 'Choose a supplier' },
    { h: { ...head, issue_date: '' }, lines: [line({ unit_price: '1' })], error: 'Enter a valid issue date' },
    { h: head, lines: [], error: 'Add at least one line' },
    { h: head, lines: [line({ description: ' ', unit_price: '1' })], error: 'Every line needs a description' },
    { h: head, lines: [line({ quantity: '0', unit_price: '1' })], error: 'Enter a valid quantity' },
    { h: head, lines: [line({ quantity: '1.00001', unit_price: '1' })], error: 'Enter a valid quantity' },
    { h: head, lines: [line({ unit_price: '' })], error: 'Enter a valid unit price' },
    { h: head, lines: [line({ unit_price: '1', discount: 'a' })], error: 'Enter a valid discount' },
    { h: head, lines: [line({ unit_price: '1', tax_pct: '-1' })], error: 'Enter a valid tax percentage' },
    { h: head, lines: [line({ unit_price: '1', tax_pct: '100.001' })], error: 'Enter a valid tax percentage' },
  ])('refuses: $error', ({ h, lines, error }) => {
    expect(invoiceBody(h, lines)).toEqual({ error });
  });
});

describe('amendment form', () => {
  it.each([
    { text: '', want: undefined },
    { text: ' {"total": "90.0000"} ', want: { total: '90.0000' } },
    { text: 'total was 100', want: { text: 'total was 100' } },
    { text: '[1, 2]', want: { text: '[1, 2]' } },
    { text: 'null', want: { text: 'null' } },
    { text: '12', want: { text: '12' } },
  ])('keeps "$text" as an object', ({ text, want }) => {
    expect(snapshotOf(text)).toEqual(want);
  });

  it('leaves out what is empty and sends a signed change', () => {
    expect(amendBody({ kind: 'credit_note', reason: ' damaged ', amount_delta: '-50', before: '', after: 'x' }))
      .toEqual({ body: { kind: 'credit_note', reason: 'damaged', amount_delta: -50, after: { text: 'x' } } });
    expect(amendBody({ kind: 'amendment', reason: '', amount_delta: '', before: '', after: '' }))
      .toEqual({ body: { kind: 'amendment', reason: '' } });
    expect(amendBody({ kind: 'amendment', reason: '', amount_delta: '1e3', before: '', after: '' }))
      .toEqual({ error: 'Enter a valid amount change' });
  });
});

describe('payment form', () => {
  const form = { supplier_id: 's1', method: 'bank', reference: '', amount: '100' };
  it('sends only the amounts above 0', () => {
    expect(paymentBody(form, { a: '60', b: '', c: '0', d: '0.00', e: '40.5' })).toEqual({
      body: { supplier_id: 's1', method: 'bank', amount: 100,
        allocations: [{ invoice_id: 'a', amount: 60 }, { invoice_id: 'e', amount: 40.5 }] },
    });
    expect(paymentBody({ ...form, reference: ' CHQ-9 ' }, {})).toMatchObject({ body: { reference: 'CHQ-9', allocations: [] } });
  });
  it('sends money in cents', () => {
    expect(paymentBody({ ...form, amount: '20.005' }, { a: '10.005', b: '0.004' })).toEqual({
      body: { supplier_id: 's1', method: 'bank', amount: 20.01, allocations: [{ invoice_id: 'a', amount: 10.01 }] },
    });
    expect(amendBody({ kind: 'credit_note', reason: '', amount_delta: '-0.005', before: '', after: '' }))
      .toEqual({ body: { kind: 'credit_note', reason: '', amount_delta: -0.01 } });
  });
  it.each<{ f: typeof form; apply: Record<string, string>; error: string }>([
    { f: { ...form, supplier_id: '' }, apply: {}, error: 'Choose a supplier' },
    { f: { ...form, amount: '0' }, apply: {}, error: 'Enter a valid amount' },
    { f: { ...form, amount: '-5' }, apply: {}, error: 'Enter a valid amount' },
    { f: form, apply: { a: 'ten' }, error: 'Enter a valid amount to apply' },
  ])('refuses: $error', ({ f, apply, error }) => {
    expect(paymentBody(f, apply)).toEqual({ error });
  });
  it.each<{ amount: string; apply: Record<string, string>; want: string }>([
    { amount: '100', apply: { a: '60', b: '40' }, want: '0.00' },
    { amount: '0.3', apply: { a: '0.1', b: '0.1' }, want: '0.10' },
    { amount: '10', apply: { a: '10.0005' }, want: '0.00' },
    { amount: '', apply: { a: 'x' }, want: '0.00' },
  ])('leaves $want of $amount unapplied', ({ amount, apply, want }) => {
    expect(unappliedOf(amount, apply)).toBe(want);
  });
});

describe('return form', () => {
  it('totals exactly and sends the unit price as the cost', () => {
    const lines = [{ ingredient_id: 'i1', quantity: '2', unit_price: '5.5' }, { ingredient_id: '', quantity: '3', unit_price: '0.1' }];
    expect(returnTotal(lines)).toBe('11.30');
    expect(returnBody('s1', '', '', lines)).toEqual({
      body: { supplier_id: 's1', lines: [{ ingredient_id: 'i1', quantity: 2, unit_cost: 5.5 }, { quantity: 3, unit_cost: 0.1 }] },
    });
    expect(returnBody('s1', 'inv', ' late ', lines)).toMatchObject({ body: { invoice_id: 'inv', reason: 'late' } });
    expect(returnBody('', '', '', lines)).toEqual({ error: 'Choose a supplier' });
    expect(returnBody('s1', '', '', [])).toEqual({ error: 'Add at least one line' });
    expect(returnBody('s1', '', '', [{ ingredient_id: '', quantity: '1', unit_price: '' }])).toEqual({ error: 'Enter a valid unit price' });
  });
});
