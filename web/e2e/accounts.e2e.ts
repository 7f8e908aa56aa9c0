// Supplier accounts in the browser, in English and once in Arabic: an invoice against a received order
// posted through the override of its failed match, paid in two parts, a credit note past what it still
// owes refused, a return against it, and the supplier's statement and aging, on the pages and in the
// stored rows.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { BrowserContext, Page } from 'playwright-core';
import { launch, screenshotDir } from './browser';
import { inArabic, langDir, signIn } from './pages';
import { ar as shellAr } from '../src/i18n/ar';
import { ar as purchasesAr } from '../src/features/purchases/i18n';
import { ar as suppliersAr } from '../src/features/suppliers/i18n';
import { ar as labelsAr } from '../src/i18n/labels';
import { serverMessages } from '../src/i18n/messages';
import { server } from './server';

const url = (path: string) => server.base + path;
const run = `${process.pid}-${Date.now().toString(36)}`;
const branch = `(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)`;

let browser: { context: BrowserContext; close: () => Promise<void> };
let db: pg.Client;
let page: Page;

beforeAll(async () => {
  browser = await launch();
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await signIn(page, 'admin');
});
afterAll(async () => {
  await browser?.close();
  await db?.end();
});

function localDate(daysFromToday: number): string {
  const d = new Date(Date.now() + daysFromToday * 86_400_000);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// A supplier with one order received in full: 10 × 10 at 6.5 % tax, so an invoice that repeats the
// order with its tax is 6.5 % above what arrived and fails the match.
async function supplierWithReceivedOrder(lang: string) {
  const name = `Coastal Dairy ${lang} ${run}`;
  const supplier = (await db.query(`INSERT INTO suppliers (branch_id, name, is_active) VALUES (${branch}, $1, true) RETURNING id`,
    [name])).rows[0].id as string;
  const location = (await db.query(`INSERT INTO inventory_locations (branch_id, name) VALUES (${branch}, $1) RETURNING id`,
    [`Cold Room ${lang} ${run}`])).rows[0].id as string;
  const ingredient = (await db.query(
    `INSERT INTO ingredients (branch_id, name, unit) VALUES (${branch}, $1, 'kg') RETURNING id`, [`Butter ${lang} ${run}`])).rows[0].id;
  const po = (await db.query(
    `INSERT INTO purchase_orders (branch_id, po_number, supplier_id, location_id, status, subtotal, tax_total, total)
     VALUES (${branch}, $1, $2, $3, 'fully_received', 100, 6.5, 106.5) RETURNING id, po_number`,
    [`PO-E2E-${lang}-${run}`, supplier, location])).rows[0] as { id: string; po_number: string };
  await db.query(
    `INSERT INTO purchase_order_items (po_id, ingredient_id, quantity, unit, unit_cost, tax_pct, received_qty, line_total)
     VALUES ($1, $2, 10, 'kg', 10, 6.5, 10, 100)`, [po.id, ingredient]);
  return { name, supplier, po };
}

async function walkThrough(lang: 'en' | 'ar') {
  const arabic: Record<string, string> = { ...shellAr, ...labelsAr, ...serverMessages, ...suppliersAr, ...purchasesAr };
  const L = (text: string) => (lang === 'ar' ? arabic[text] ?? text : text);
  const shot = (name: string) => page.screenshot({ path: join(screenshotDir(server.screenshots), `${name}-${lang}.png`), fullPage: true });
  const toast = () => page.locator('.toast').last().textContent();
  const { name, supplier, po } = await supplierWithReceivedOrder(lang);
  const dialog = page.getByRole('dialog');

  // A new invoice for the received order, due ten days ago.
  await page.goto(url('/purchases/invoices'));
  await page.getByRole('button', { name: L('New Invoice') }).click();
  await dialog.locator(`select[name=supplier_id] option[value="${supplier}"]`).waitFor({ state: 'attached' });
  await dialog.locator('select[name=supplier_id]').selectOption(supplier);
  await dialog.locator(`select[name=po_id] option[value="${po.id}"]`).waitFor({ state: 'attached' });
  await dialog.locator('select[name=po_id]').selectOption(po.id);
  await dialog.locator('input[name=supplier_inv_no]').fill(`CD-${lang}-1`);
  await dialog.locator('input[name=due_date]').fill(localDate(-10));
  const line = dialog.locator('[data-testid=invoice-line]').first();
  await line.getByLabel(L('Description'), { exact: true }).fill('Butter blocks');
  await line.getByLabel(L('Quantity'), { exact: true }).fill('10');
  await line.getByLabel(L('Unit price'), { exact: true }).fill('10');
  await line.getByLabel(L('Tax %'), { exact: true }).fill('6.5');
  expect(await dialog.locator('[data-testid=invoice-estimate]').textContent()).toMatch(/106\.50\u2069?$/);
  await shot('invoice-new');
  await dialog.getByRole('button', { name: L('Create Invoice') }).click();
  await page.waitForURL(/\/purchases\/invoices\/[0-9a-f-]{36}$/);
  const invoiceId = new URL(page.url()).pathname.split('/').pop()!;
  const stored = (await db.query(
    `SELECT internal_no, status, total::text, charges::text, po_id, supplier_inv_no FROM supplier_invoices WHERE id = $1`,
    [invoiceId])).rows[0];
  expect(stored).toMatchObject({ status: 'draft', total: '106.5000', charges: '0.0000', po_id: po.id, supplier_inv_no: `CD-${lang}-1` });
  await expect.poll(() => page.locator('[data-testid=invoice-number]').textContent()).toBe(stored.internal_no);

  // Posting fails the match: the dialog carries the server's reason, then posts with the override.
  await page.getByRole('button', { name: L('Post'), exact: true }).click();
  await expect.poll(() => page.locator('[data-testid=override-message]').textContent())
    .toBe(L('Three-way match failed: price_variance. Use override to force post.'));
  await expect.poll(() => page.locator('[data-testid=match-status]').textContent()).toBe(L('Price Variance'));
  await shot('invoice-override');
  await dialog.getByRole('button', { name: L('Post with override') }).click();
  await dialog.waitFor({ state: 'detached' });
  await expect.poll(() => page.locator('[data-testid=invoice-status]').textContent()).toBe(L('Posted'));
  expect((await db.query(`SELECT status, match_status FROM supplier_invoices WHERE id = $1`, [invoiceId])).rows[0])
    .toEqual({ status: 'posted', match_status: 'price_variance' });

  // Paid in two parts; the second finds the invoice partly paid and still offers it.
  const pay = async (amount: string, apply: string) => {
    await page.goto(url('/purchases/payments'));
    await page.getByRole('button', { name: L('New Payment') }).click();
    await dialog.locator(`select[name=supplier_id] option[value="${supplier}"]`).waitFor({ state: 'attached' });
    await dialog.locator('select[name=supplier_id]').selectOption(supplier);
    await dialog.locator('select[name=method]').selectOption('bank_transfer');
    await dialog.locator('input[name=reference]').fill(`TRF-${lang}-${amount}`);
    await dialog.locator('input[name=amount]').fill(amount);
    const apply_ = dialog.getByLabel(`${L('Apply')} ${stored.internal_no}`, { exact: true });
    await apply_.fill(apply);
    await expect.poll(() => dialog.locator('[data-testid=unapplied]').textContent()).toMatch(/0\.00\u2069?$/);
    await dialog.getByRole('button', { name: L('Record payment') }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(toast).toBe(L('Payment recorded'));
  };
  await pay('50', '50');
  await pay('40', '40');
  expect((await db.query(`SELECT status, paid_amount::text FROM supplier_invoices WHERE id = $1`, [invoiceId])).rows[0])
    .toEqual({ status: 'partially_paid', paid_amount: '90.0000' });
  const payments = await db.query(
    `SELECT method, reference, amount::text, unapplied::text FROM supplier_payments WHERE supplier_id = $1 ORDER BY amount`, [supplier]);
  expect(payments.rows).toEqual([
    { method: 'bank_transfer', reference: `TRF-${lang}-40`, amount: '40.0000', unapplied: '0.0000' },
    { method: 'bank_transfer', reference: `TRF-${lang}-50`, amount: '50.0000', unapplied: '0.0000' },
  ]);
  await page.getByRole('searchbox').fill(`TRF-${lang}-40`);
  await expect.poll(() => page.locator('tbody tr').count()).toBe(1);
  await shot('supplier-payments');

  // A credit note past the 16.50 still owed is refused in the dialog, and nothing is written.
  await page.goto(url(`/purchases/invoices/${invoiceId}`));
  await page.getByRole('button', { name: L('Amend') }).click();
  await dialog.locator('select[name=kind]').selectOption('credit_note');
  await dialog.locator('input[name=reason]').fill('Short delivery');
  await dialog.locator('input[name=amount_delta]').fill('-20');
  await dialog.getByRole('button', { name: L('Record amendment') }).click();
  await expect.poll(toast).toBe(L('Credit note exceeds remaining balance of invoice'));
  await shot('invoice-credit-refused');
  await dialog.getByRole('button', { name: L('Cancel') }).click();
  await dialog.waitFor({ state: 'detached' });
  expect((await db.query(`SELECT count(*)::int AS n FROM supplier_invoice_amendments WHERE invoice_id = $1`, [invoiceId])).rows[0].n)
    .toBe(0);

  // A return against the invoice: 2 × 3.25; the page takes the 204 as success.
  await page.goto(url('/purchases/returns'));
  await page.getByRole('button', { name: L('New Return') }).click();
  await dialog.locator(`select[name=supplier_id] option[value="${supplier}"]`).waitFor({ state: 'attached' });
  await dialog.locator('select[name=supplier_id]').selectOption(supplier);
  await dialog.locator(`select[name=invoice_id] option[value="${invoiceId}"]`).waitFor({ state: 'attached' });
  await dialog.locator('select[name=invoice_id]').selectOption(invoiceId);
  await dialog.locator('input[name=reason]').fill('Soft blocks');
  const rline = dialog.locator('[data-testid=return-line]').first();
  await rline.getByLabel(L('Quantity'), { exact: true }).fill('2');
  await rline.getByLabel(L('Unit price'), { exact: true }).fill('3.25');
  expect(await dialog.locator('[data-testid=return-total]').textContent()).toMatch(/6\.50\u2069?$/);
  await dialog.getByRole('button', { name: L('Record return') }).click();
  await dialog.waitFor({ state: 'detached' });
  await expect.poll(toast).toBe(L('Return recorded'));
  await expect.poll(() => page.locator('tbody').textContent()).toContain('Soft blocks');
  expect((await db.query(`SELECT total::text, invoice_id, status FROM purchase_returns WHERE supplier_id = $1`, [supplier])).rows)
    .toEqual([{ total: '6.5000', invoice_id: invoiceId, status: 'approved' }]);

  // The statement: posted 106.5, two payments of 90 in all, the return of 6.5: 10 owed. Aging: 16.5
  // open on an invoice ten days late.
  await page.goto(url(`/suppliers/${supplier}`));
  await page.getByRole('tab', { name: L('Statement') }).click();
  await expect.poll(() => page.locator('[data-testid=statement-closing]').textContent()).toMatch(/10\.00\u2069?$/);
  const running = await page.locator('[data-testid=statement] tbody tr td:last-child').allTextContents();
  expect(running.map((r) => r.replace(/^\D+|\D+$/g, ''))).toEqual(['106.50', '56.50', '56.50', '16.50', '16.50', '10.00']);
  await shot('supplier-statement');
  await page.getByRole('tab', { name: L('Aging') }).click();
  const agingRow = page.locator('[role=tabpanel]:not([hidden]) tbody tr');
  await expect.poll(() => agingRow.count()).toBe(1);
  const cells = await agingRow.locator('td').allTextContents();
  expect(cells.slice(1).map((c) => c.replace(/^\D+|\D+$/g, ''))).toEqual(['0.00', '16.50', '0.00', '0.00', '0.00', '16.50']);
  const ledger = await db.query(`SELECT sum(amount)::text AS owed FROM supplier_ledger_entries WHERE supplier_id = $1`, [supplier]);
  expect(ledger.rows[0].owed).toBe('10.0000');

  await page.goto(url('/purchases/aging'));
  const row = page.locator('tbody tr', { hasText: name });
  await expect.poll(() => row.count()).toBe(1);
  expect((await row.locator('td').allTextContents()).slice(1).map((c) => c.replace(/^\D+|\D+$/g, '')))
    .toEqual(['0.00', '16.50', '0.00', '0.00', '0.00', '16.50']);
  await shot('payables-aging');
}

describe('supplier accounts', () => {
  it('post an invoice through its failed match, pay it in two parts, return goods, read statement and aging', async () => {
    await walkThrough('en');
    expect(await langDir(page)).toBe('en ltr');
  });

  it('walk the same way in Arabic, right to left', async () => {
    await inArabic(db, async () => {
      await page.goto(url('/purchases/invoices'));
      await expect.poll(() => langDir(page)).toBe('ar rtl');
      await walkThrough('ar');
      expect(await langDir(page)).toBe('ar rtl');
    });
  });
});
