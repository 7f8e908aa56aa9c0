// Suppliers and purchase orders in the browser, in English and once in Arabic: a supplier made and
// edited (its address kept), an order created, opened, sent, received in part and then in full.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { BrowserContext, Page } from 'playwright-core';
import { launch, screenshotDir } from './browser';
import { ar as shellAr } from '../src/i18n/ar';
import { ar as purchasesAr } from '../src/features/purchases/i18n';
import { ar as suppliersAr } from '../src/features/suppliers/i18n';
import { server } from './server';

const url = (path: string) => server.base + path;
const arabic: Record<string, string> = { ...shellAr, ...suppliersAr, ...purchasesAr };

let browser: { context: BrowserContext; close: () => Promise<void> };
let db: pg.Client;
let page: Page;
// Ingredients and locations come from fixtures: no route creates them.
const run = `${process.pid}-${Date.now().toString(36)}`;
const fixture = { location: '', flour: '', oil: '' };

beforeAll(async () => {
  browser = await launch();
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  const branch = `(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)`;
  fixture.location = (await db.query(
    `INSERT INTO inventory_locations (branch_id, name) VALUES (${branch}, $1) RETURNING id`, [`Dry Store ${run}`])).rows[0].id;
  for (const [key, name, unit, cost] of [['flour', `Flour ${run}`, 'kg', '1.2'], ['oil', `Olive Oil ${run}`, 'l', '6']] as const) {
    fixture[key] = (await db.query(
      `INSERT INTO ingredients (branch_id, name, unit, avg_cost) VALUES (${branch}, $1, $2, $3::numeric) RETURNING id`,
      [name, unit, cost])).rows[0].id;
  }
  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(url('/login'));
  await page.fill('input[name=username]', 'admin');
  await page.fill('input[name=password]', server.adminPassword);
  await page.click('button[type=submit]');
  await page.waitForURL(url('/dashboard'));
});
afterAll(async () => {
  await browser?.close();
  await db?.end();
});

async function walkThrough(lang: 'en' | 'ar') {
  const L = (text: string) => (lang === 'ar' ? arabic[text] ?? text : text);
  const name = `Harbour Foods ${lang} ${run}`;

  // A new supplier from the list's dialog.
  await page.goto(url('/suppliers'));
  await page.getByRole('button', { name: L('New Supplier') }).click();
  const dialog = page.getByRole('dialog');
  await dialog.locator('input[name=name]').fill(name);
  await dialog.locator('input[name=category]').fill('seafood');
  await dialog.locator('input[name=address]').fill('12 Harbour St');
  await dialog.locator('input[name=lead_days]').fill('4');
  await dialog.locator('input[name=rating]').fill('4.5');
  await dialog.getByRole('button', { name: L('Save') }).click();
  await dialog.waitFor({ state: 'detached' });
  const stored = await db.query(`SELECT id, address, lead_days, rating::text, is_active FROM suppliers WHERE name = $1`, [name]);
  expect(stored.rows).toHaveLength(1);
  const supplier = stored.rows[0];
  expect(supplier).toMatchObject({ address: '12 Harbour St', lead_days: 4, rating: '4.5', is_active: true });

  // Edited from its row: the dialog opens with the address, so the save keeps it.
  await page.getByRole('searchbox').fill(name);
  const row = page.locator('tr', { hasText: name });
  await expect.poll(() => page.locator('tbody tr').count()).toBe(1);
  await row.getByRole('button', { name: L('Edit') }).click();
  expect(await dialog.locator('input[name=address]').inputValue()).toBe('12 Harbour St');
  await dialog.locator('input[name=phone]').fill('555-0199');
  await dialog.getByRole('button', { name: L('Save') }).click();
  await dialog.waitFor({ state: 'detached' });
  const edited = await db.query(`SELECT address, phone FROM suppliers WHERE id = $1`, [supplier.id]);
  expect(edited.rows[0]).toEqual({ address: '12 Harbour St', phone: '555-0199' });

  await row.getByRole('button', { name: L('Profile') }).click();
  await page.waitForURL(url(`/suppliers/${supplier.id}`));
  await expect.poll(() => page.locator('[data-testid=supplier-address]').textContent()).toBe('12 Harbour St');

  // A new order: every line with its ingredient, then to its detail page.
  await page.goto(url('/purchases/new'));
  await page.locator(`select[name=supplier_id] option[value="${supplier.id}"]`).waitFor({ state: 'attached' });
  await page.selectOption('select[name=supplier_id]', supplier.id);
  await page.locator(`select[name=location_id] option[value="${fixture.location}"]`).waitFor({ state: 'attached' });
  await page.selectOption('select[name=location_id]', fixture.location);
  await page.getByRole('button', { name: L('Add line') }).click();
  const lines = page.locator('[data-testid=po-line]');
  for (const [i, ingredient, quantity, cost] of [[0, fixture.flour, '10', '2.5'], [1, fixture.oil, '4', '']] as const) {
    await lines.nth(i).locator('select').selectOption(ingredient);
    await lines.nth(i).getByLabel(L('Quantity'), { exact: true }).fill(quantity);
    if (cost) await lines.nth(i).getByLabel(L('Unit cost'), { exact: true }).fill(cost);
  }
  // The oil took its unit and average cost from the ingredient.
  expect(await lines.nth(1).getByLabel(L('Unit'), { exact: true }).inputValue()).toBe('l');
  expect(await lines.nth(1).getByLabel(L('Unit cost'), { exact: true }).inputValue()).toBe('6');
  expect(await page.locator('[data-testid=estimate]').textContent()).toMatch(/49\.00\u2069?$/);
  await page.screenshot({ path: join(screenshotDir(server.screenshots), `purchase-new-${lang}.png`), fullPage: true });
  await page.getByRole('button', { name: L('Create Purchase Order') }).click();
  await page.waitForURL(/\/purchases\/[0-9a-f-]{36}$/);
  const poId = new URL(page.url()).pathname.split('/').pop()!;
  const po = (await db.query(`SELECT po_number, status, total::text, expected_date FROM purchase_orders WHERE id = $1`, [poId])).rows[0];
  expect(po).toMatchObject({ status: 'draft', total: '49.0000', expected_date: null });
  await expect.poll(() => page.locator('[data-testid=po-number]').textContent()).toBe(po.po_number);
  const status = () => page.locator('[data-testid=po-status]').textContent();
  expect(await status()).toBe(L('Draft'));
  expect(await page.getByRole('button', { name: L('Receive') }).count()).toBe(0);

  await page.getByRole('button', { name: L('Send') }).click();
  await expect.poll(status).toBe(L('Sent'));
  expect(await page.getByRole('button', { name: L('Send') }).count()).toBe(0);

  // Part of the flour: only that line is sent.
  await page.getByRole('button', { name: L('Receive') }).click();
  await page.waitForURL(url(`/purchases/${poId}/receive`));
  const line = (ingredient: string) => page.locator('[data-testid=receive-line]', { hasText: ingredient });
  await line(`Flour ${run}`).waitFor();
  expect(await line(`Flour ${run}`).getByLabel(L('Unit cost'), { exact: true }).inputValue()).toBe('2.5');
  // Nothing given: refused on the page.
  await page.locator('form button[type=submit]').click();
  await expect.poll(() => page.locator('.toast').last().textContent())
    .toContain(L('Each line must have a received quantity greater than 0'));
  await line(`Flour ${run}`).getByLabel(L('Receiving'), { exact: true }).fill('6');
  await page.locator('form button[type=submit]').click();
  await page.waitForURL(url(`/purchases/${poId}`));
  await expect.poll(status).toBe(L('Partially Received'));
  await expect.poll(() => page.locator('[data-testid=received]').allTextContents()).toContain('6');

  // The rest: what remains is shown, and both lines complete the order.
  await page.getByRole('button', { name: L('Receive') }).click();
  await line(`Olive Oil ${run}`).waitFor();
  expect(await line(`Flour ${run}`).locator('[data-testid=remaining]').textContent()).toBe('4');
  expect(await line(`Olive Oil ${run}`).locator('[data-testid=remaining]').textContent()).toBe('4');
  await page.screenshot({ path: join(screenshotDir(server.screenshots), `purchase-receive-${lang}.png`), fullPage: true });
  await line(`Flour ${run}`).getByLabel(L('Receiving'), { exact: true }).fill('4');
  await line(`Olive Oil ${run}`).getByLabel(L('Receiving'), { exact: true }).fill('4');
  await line(`Olive Oil ${run}`).getByLabel(L('Batch'), { exact: true }).fill('OIL-7');
  await page.locator('form button[type=submit]').click();
  await page.waitForURL(url(`/purchases/${poId}`));
  await expect.poll(status).toBe(L('Fully Received'));
  expect((await page.locator('[data-testid=received]').allTextContents()).sort()).toEqual(['10', '4']);
  expect(await page.getByRole('button', { name: L('Receive') }).count()).toBe(0);
  const receipts = await db.query(
    `SELECT ri.quantity::text, ri.batch_no FROM purchase_receipt_items ri JOIN purchase_receipts r ON r.id = ri.receipt_id
      WHERE r.po_id = $1 ORDER BY ri.quantity, ri.batch_no NULLS FIRST`, [poId]);
  expect(receipts.rows).toEqual([
    { quantity: '4.0000', batch_no: null }, { quantity: '4.0000', batch_no: 'OIL-7' }, { quantity: '6.0000', batch_no: null },
  ]);

  // The list: the order without Receive, and cards counted over every order.
  await page.goto(url('/purchases'));
  await page.getByRole('searchbox').fill(po.po_number);
  await expect.poll(() => page.locator('tbody tr').count()).toBe(1);
  expect(await page.locator('tbody tr').textContent()).toContain(L('Fully Received'));
  expect(await page.locator('tbody tr').getByRole('button', { name: L('Receive') }).count()).toBe(0);
  const counts = await db.query(`SELECT status, count(*)::int AS n FROM purchase_orders GROUP BY status`);
  const byStatus = Object.fromEntries(counts.rows.map((r: { status: string; n: number }) => [r.status, r.n]));
  for (const s of ['draft', 'sent', 'partially_received', 'overdue']) {
    await expect.poll(() => page.locator(`[data-status=${s}] .kpi-value`).textContent()).toBe(String(byStatus[s] ?? 0));
  }
  // The supplier's profile lists it.
  await page.goto(url(`/suppliers/${supplier.id}`));
  await expect.poll(() => page.locator('tbody').textContent()).toContain(po.po_number);
  await page.screenshot({ path: join(screenshotDir(server.screenshots), `supplier-profile-${lang}.png`), fullPage: true });
  return poId;
}

// The restaurant's language for the duration of fn, whatever another test left; then as it was.
async function inLanguage(language: string, fn: () => Promise<void>) {
  const saved = await db.query(`SELECT value FROM settings WHERE key = 'general_settings'`);
  await db.query(
    `INSERT INTO settings (branch_id, key, value) SELECT id, 'general_settings', $1::jsonb FROM branches LIMIT 1
     ON CONFLICT (branch_id, key) DO UPDATE SET value = EXCLUDED.value`,
    [JSON.stringify({ ...(saved.rows[0]?.value ?? {}), language })]);
  try {
    await fn();
  } finally {
    if (saved.rows[0]) {
      await db.query(`UPDATE settings SET value = $1::jsonb WHERE key = 'general_settings'`, [JSON.stringify(saved.rows[0].value)]);
    } else {
      await db.query(`DELETE FROM settings WHERE key = 'general_settings'`);
    }
  }
}

describe('suppliers and purchase orders', () => {
  it('walk from a new supplier to a fully received order', async () => {
    await inLanguage('English', async () => {
      await page.goto(url('/suppliers'));
      await expect.poll(() => page.getAttribute('html', 'dir')).toBe('ltr');
      await walkThrough('en');
    });
    const stock = await db.query(
      `SELECT i.name, b.on_hand::text FROM inventory_balances b JOIN ingredients i ON i.id = b.ingredient_id
        WHERE b.location_id = $1 ORDER BY i.name`, [fixture.location]);
    expect(stock.rows).toEqual([{ name: `Flour ${run}`, on_hand: '10.0000' }, { name: `Olive Oil ${run}`, on_hand: '4.0000' }]);
  });

  it('walk the same way in Arabic, right to left', async () => {
    await inLanguage('العربية', async () => {
      await page.goto(url('/suppliers'));
      await expect.poll(() => page.getAttribute('html', 'dir')).toBe('rtl');
      const poId = await walkThrough('ar');
      expect(await page.getAttribute('html', 'dir')).toBe('rtl');
      await page.goto(url(`/purchases/${poId}`));
      await page.locator('[data-testid=po-number]').waitFor();
      await page.screenshot({ path: join(screenshotDir(server.screenshots), 'purchase-detail-rtl.png') });
    });
  });
});
