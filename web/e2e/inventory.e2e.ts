// The stock pages against the real server: receive, waste, adjust and count with the balances read
// back on the ingredient page, a transfer from creation to receipt, double clicks, pickers read whole,
// and what a page shows when its lists fail.
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { BrowserContext, Page, Request } from 'playwright-core';
import { launch, screenshotDir } from './browser';
import { failedListRecovers, inArabic, langDir, signIn, withTableAway } from './pages';
import { server } from './server';

const url = (path: string) => server.base + path;
const tag = randomBytes(3).toString('hex');
const unique = (name: string) => `${name} ${tag}`;

let browser: { context: BrowserContext; close: () => Promise<void> };
let db: pg.Client;
let page: Page;
let walkIn: string;
let store: string;
let butter: string;

const one = async (sql: string, params: unknown[] = []) => (await db.query(sql, params)).rows[0];
const toast = (p: Page, text: string) => p.locator('.toast-message', { hasText: text });
const onHand = async (ingredient: string, location: string) =>
  (await one(`SELECT on_hand::text AS q FROM inventory_balances WHERE ingredient_id = $1 AND location_id = $2`,
    [ingredient, location]))?.q ?? 'none';

// The stock writes the page sent.
function stockWrites(p: Page): Request[] {
  const seen: Request[] = [];
  p.on('request', (r) => {
    if (r.method() === 'POST' && new URL(r.url()).pathname.startsWith('/api/v1/inventory/')) seen.push(r);
  });
  return seen;
}

async function location(name: string): Promise<string> {
  return (await one(`INSERT INTO inventory_locations (branch_id, name) SELECT id, $1 FROM branches LIMIT 1
    RETURNING id::text AS id`, [name])).id;
}
async function ingredient(name: string, avgCost = '0'): Promise<string> {
  return (await one(`INSERT INTO ingredients (branch_id, name, unit, reorder_point, avg_cost)
    SELECT id, $1, 'kg', 2, $2::numeric FROM branches LIMIT 1 RETURNING id::text AS id`, [name, avgCost])).id;
}

beforeAll(async () => {
  browser = await launch({ viewport: { width: 1440, height: 900 } });
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  walkIn = await location(unique('Walk-in'));
  store = await location(unique('Dry store'));
  butter = await ingredient(unique('Butter'));
  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await signIn(page, 'admin');
});
afterAll(async () => {
  await db?.query(`DELETE FROM settings WHERE key = 'general_settings'`);
  await browser?.close();
  await db?.end();
});

async function openInventory() {
  await page.goto(url('/inventory'));
  await page.locator('.page-header h1', { hasText: 'Inventory' }).waitFor();
  await page.locator('table.table').first().waitFor();
}

async function dialog(action: string) {
  await page.locator('.page-actions, .row-actions').getByRole('button', { name: action, exact: true }).first().click();
  const d = page.getByRole('dialog');
  await d.waitFor();
  await d.locator('select, [data-testid=source-error]').first().waitFor();
  return d;
}

describe('stock actions', () => {
  it('receives, wastes, adjusts and counts, each once on a double click, with the balances on the ingredient page', async () => {
    const sent = stockWrites(page);
    await openInventory();

    let d = await dialog('Receive');
    await d.getByLabel('Location').selectOption(walkIn);
    await d.getByLabel('Ingredient').selectOption(butter);
    await d.getByLabel('Quantity').fill('10');
    await d.getByLabel('Unit Cost').fill('4');
    await d.getByRole('button', { name: 'Receive' }).dblclick();
    await toast(page, 'Stock received').waitFor();
    await d.waitFor({ state: 'detached' });
    expect(await onHand(butter, walkIn)).toBe('10.0000');
    expect(await one(`SELECT avg_cost::text AS c FROM ingredients WHERE id = $1`, [butter])).toEqual({ c: '4.000000' });

    d = await dialog('Waste');
    await d.getByLabel('Ingredient').selectOption(butter);
    expect(await d.getByLabel('Location').inputValue()).toBe(walkIn); // where it is held
    await d.getByLabel('Quantity').fill('1.5');
    expect(await d.locator('select[name=reason] option').allTextContents()).toEqual(['Choose a reason…', 'Spoilage',
      'Prep Loss', 'Overproduction', 'Burnt / Damaged', 'Customer Return', 'Count Variance', 'Other']);
    await d.locator('select[name=reason]').selectOption('spoilage');
    await d.getByRole('button', { name: 'Record Waste' }).dblclick();
    await toast(page, 'Waste recorded').waitFor();
    expect(await onHand(butter, walkIn)).toBe('8.5000');

    d = await dialog('Adjust');
    await d.getByLabel('Ingredient').selectOption(butter);
    await d.locator('input[name=delta]').fill('0');
    await d.getByRole('button', { name: 'Adjust' }).click();
    await toast(page, 'Enter a quantity other than zero').waitFor();
    await d.locator('input[name=delta]').fill('-0.5');
    await d.locator('input[name=reason]').fill('broken pack');
    await d.getByRole('button', { name: 'Adjust' }).dblclick();
    await toast(page, 'Stock adjusted').waitFor();
    expect(await onHand(butter, walkIn)).toBe('8.0000');

    d = await dialog('Count');
    await d.getByLabel('Location').selectOption(walkIn);
    const sheet = d.getByTestId('count-sheet');
    await sheet.getByLabel(`Counted: ${unique('Butter')}`).fill('7');
    expect(await sheet.locator('tr', { hasText: unique('Butter') }).getByTestId('variance').textContent()).toBe('-1');
    await d.getByRole('button', { name: 'Submit Count' }).dblclick();
    await toast(page, 'Stock count submitted').waitFor();
    expect(await onHand(butter, walkIn)).toBe('7.0000');

    // Each action once, with its key; the count sends only the counted line.
    const bodies = sent.map((r) => [new URL(r.url()).pathname.replace('/api/v1/inventory/', ''), r.headers()['idempotency-key'] ?? '']);
    expect(bodies.map(([path]) => path)).toEqual(['receive', 'waste', 'adjust', 'count']);
    expect(bodies[0]![1]).toMatch(/^rec-\d+$/);
    expect(bodies[1]![1]).toMatch(/^wst-\d+$/);
    expect(bodies[3]![1]).toMatch(/^cnt-\d+$/);
    expect(sent[0]!.postDataJSON()).toEqual({ location_id: walkIn, lines: [{ ingredient_id: butter, quantity: 10, unit_cost: 4 }] });
    expect(sent[3]!.postDataJSON()).toEqual({ location_id: walkIn, lines: [{ ingredient_id: butter, counted_qty: 7 }] });
    expect(await one(`SELECT count(*)::int AS n FROM waste_logs WHERE ingredient_id = $1`, [butter])).toEqual({ n: 1 });

    // A row opens the ingredient page as a new document.
    await openInventory();
    await page.getByLabel('Search ingredients').fill(unique('Butter'));
    await page.evaluate(() => ((window as unknown as { sameDocument: boolean }).sameDocument = true));
    await page.locator('table.table tbody tr', { hasText: unique('Butter') }).first().click();
    await page.waitForURL(url(`/inventory/ingredients/${butter}`));
    expect(await page.evaluate(() => (window as unknown as { sameDocument?: boolean }).sameDocument)).toBeUndefined();
    await page.getByTestId('on-hand').waitFor();
    expect(await page.getByTestId('on-hand').textContent()).toBe('7');
    expect(await page.getByTestId('available').textContent()).toBe('7');

    // The page's own dialogs take this ingredient.
    d = await dialog('Receive');
    await d.getByLabel('Location').selectOption(store);
    await d.getByLabel('Quantity').fill('2.25');
    await d.getByRole('button', { name: 'Receive' }).click();
    await toast(page, 'Stock received').waitFor();
    await expect.poll(() => page.getByTestId('on-hand').textContent()).toBe('9.25');
    expect(await onHand(butter, store)).toBe('2.2500');
    await expect.poll(() => page.locator('.card', { hasText: 'Movement History' }).locator('tbody tr').count()).toBeGreaterThan(3);
    await page.screenshot({ path: join(screenshotDir(server.screenshots), 'ingredient-detail.png') });
  });

  it('moves stock by a transfer from creation to receipt, and cancels a draft', async () => {
    const flour = await ingredient(unique('Flour'), '2');
    await db.query(`INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ($1, $2, 5)`, [flour, walkIn]);
    await db.query(`INSERT INTO inventory_batches (ingredient_id, location_id, quantity, unit_cost, source_type)
      VALUES ($1, $2, 5, 2, 'purchase_receipt')`, [flour, walkIn]);
    const sent = stockWrites(page);
    await page.goto(url('/inventory/transfers'));
    await page.locator('.page-header h1', { hasText: 'Transfers' }).waitFor();
    await page.getByRole('button', { name: 'New Transfer' }).click();
    const d = page.getByRole('dialog');
    await d.getByLabel('From', { exact: true }).selectOption(walkIn);
    await d.getByLabel('To', { exact: true }).selectOption(store);
    await d.getByLabel('Ingredient').selectOption(flour);
    await d.getByLabel('Quantity').fill('2');
    await d.getByRole('button', { name: 'Create Transfer' }).dblclick();
    await toast(page, 'Transfer created').waitFor();
    expect(sent).toHaveLength(1);
    expect(sent[0]!.headers()['idempotency-key']).toMatch(/^trf-\d+$/);
    const transfer = await one(`SELECT t.id::text AS id, t.transfer_no FROM stock_transfers t
      JOIN stock_transfer_items i ON i.transfer_id = t.id WHERE i.ingredient_id = $1`, [flour]);
    const row = page.locator('table.table tbody tr', { hasText: transfer.transfer_no });
    await row.getByRole('button', { name: 'Send' }).dblclick();
    await expect.poll(() => row.locator('.badge').textContent()).toBe('In Transit');
    await row.getByRole('button', { name: 'Receive' }).click();
    await expect.poll(() => row.locator('.badge').textContent()).toBe('Completed');
    expect(await row.getByRole('button').count()).toBe(0);
    expect(sent.map((r) => new URL(r.url()).pathname.split('/').pop())).toEqual(['transfers', 'send', 'receive']);
    expect([await onHand(flour, walkIn), await onHand(flour, store)]).toEqual(['3.0000', '2.0000']);

    // The first transfer's notice goes on its own, so that the next one seen is the second's.
    await expect.poll(() => toast(page, 'Transfer created').count(), { timeout: 30_000 }).toBe(0);
    await page.getByRole('button', { name: 'New Transfer' }).click();
    await d.getByLabel('From', { exact: true }).selectOption(walkIn);
    await d.getByLabel('To', { exact: true }).selectOption(store);
    await d.getByLabel('Ingredient').selectOption(flour);
    await d.getByLabel('Quantity').fill('1');
    await d.getByRole('button', { name: 'Create Transfer' }).click();
    await toast(page, 'Transfer created').waitFor();
    const draft = await one(`SELECT t.transfer_no FROM stock_transfers t JOIN stock_transfer_items i ON i.transfer_id = t.id
      WHERE i.ingredient_id = $1 AND t.status = 'draft'`, [flour]);
    const draftRow = page.locator('table.table tbody tr', { hasText: draft.transfer_no });
    await draftRow.getByRole('button', { name: 'Cancel Transfer' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Cancel Transfer' }).click();
    await expect.poll(() => draftRow.locator('.badge').textContent()).toBe('Cancelled');
    // The origin filter works in the browser, over the locations the list names.
    await db.query(`INSERT INTO stock_transfers (branch_id, transfer_no, from_location, to_location)
      SELECT id, $1, $2, $3 FROM branches LIMIT 1`, [`TRF-${tag}`, store, walkIn]);
    await page.reload();
    const back = page.locator('table.table tbody tr', { hasText: `TRF-${tag}` });
    await back.waitFor();
    await page.getByLabel('From', { exact: true }).selectOption(store);
    await expect.poll(() => draftRow.count()).toBe(0);
    expect(await back.count()).toBe(1);
    await page.getByLabel('From', { exact: true }).selectOption(walkIn);
    await expect.poll(() => back.count()).toBe(0);
    expect(await draftRow.count()).toBe(1);
    await page.screenshot({ path: join(screenshotDir(server.screenshots), 'transfers.png') });
  });

  it('reads a picker whole past 200 rows, page by page until a short one', async () => {
    await db.query(`INSERT INTO ingredients (branch_id, name, unit) SELECT b.id, $1 || ' ' || lpad(g::text, 3, '0'), 'kg'
      FROM branches b, generate_series(1, 230) g`, [unique('Spice')]);
    const asked: string[] = [];
    page.on('request', (r) => {
      const u = new URL(r.url());
      if (u.pathname === '/api/v1/inventory/overview') asked.push(u.search);
    });
    await page.goto(url('/inventory/waste'));
    await page.getByRole('button', { name: 'New Waste' }).click();
    const d = page.getByRole('dialog');
    await d.getByLabel('Ingredient').waitFor();
    const options = await d.getByLabel('Ingredient').locator('option').allTextContents();
    expect(options.filter((o) => o.startsWith(unique('Spice')))).toHaveLength(230);
    expect(options.filter((o) => o.startsWith(unique('Butter')))).toHaveLength(1);
    const total = (await one(`SELECT count(*)::int AS n FROM ingredients i LEFT JOIN inventory_balances b ON b.ingredient_id = i.id`)).n;
    expect(asked).toEqual(Array.from({ length: Math.floor(total / 200) + 1 }, (_, i) => `?page=${i + 1}&per_page=200`));
    // A note goes with waste recorded here.
    await d.getByLabel('Ingredient').selectOption(butter);
    await d.getByLabel('Location').selectOption(walkIn);
    await d.locator('input[name=quantity]').fill('0.25');
    await d.locator('select[name=reason]').selectOption('other');
    await d.locator('input[name=note]').fill('tasting');
    await d.getByRole('button', { name: 'Record Waste' }).click();
    await toast(page, 'Waste recorded').waitFor();
    await page.locator('table.table tbody tr', { hasText: unique('Butter') }).first().waitFor();
    expect(await one(`SELECT note, reason FROM waste_logs WHERE ingredient_id = $1 AND quantity = 0.25`, [butter]))
      .toEqual({ note: 'tasting', reason: 'other' });
    await db.query(`DELETE FROM ingredients WHERE name LIKE $1`, [`${unique('Spice')}%`]);
  });
});

describe('failures', () => {
  it('offers no lines and sends nothing when the ingredients cannot be read, and Retry brings them', async () => {
    const sent = stockWrites(page);
    await withTableAway(db, 'inventory_balances', async () => {
      await page.goto(url('/inventory/stock-count'));
      await page.locator('[role=alert]', { hasText: 'Could not load ingredients and locations' }).waitFor({ timeout: 10_000 });
      expect(await page.getByRole('button', { name: 'Submit Count' }).count()).toBe(0);
      await page.goto(url('/inventory'));
      await page.locator('[role=alert]', { hasText: 'Could not load inventory' }).waitFor({ timeout: 10_000 });
      const d = await dialog('Receive');
      await d.getByTestId('source-error').waitFor();
      expect(await d.locator('select, input').count()).toBe(0);
      expect(await d.getByRole('button', { name: 'Receive' }).isDisabled()).toBe(true);
      await d.getByRole('button', { name: 'Cancel' }).click();
    });
    expect(sent).toHaveLength(0);
    await page.getByRole('button', { name: 'Retry' }).click();
    await page.locator('table.table tbody tr', { hasText: unique('Butter') }).first().waitFor();
  });

  it('shows the server\'s refusal in a toast and keeps the dialog open', async () => {
    const empty = await ingredient(unique('Saffron'));
    await openInventory();
    const d = await dialog('Waste');
    await d.getByLabel('Ingredient').selectOption(empty);
    await d.getByLabel('Location').selectOption(walkIn);
    await d.getByLabel('Quantity').fill('3');
    await d.locator('select[name=reason]').selectOption('spoilage');
    await d.getByRole('button', { name: 'Record Waste' }).click();
    await toast(page, 'Insufficient stock').waitFor();
    expect(await d.isVisible()).toBe(true);
    expect(await d.getByRole('button', { name: 'Record Waste' }).isEnabled()).toBe(true);
    await d.getByRole('button', { name: 'Cancel' }).click();
  });

  it('shows "Could not load waste" with Retry, then the list', async () => {
    await failedListRecovers(page, db, 'waste_logs', '/inventory/waste', 'Could not load waste');
  });
});

describe('pages and tabs', () => {
  it('counts from its own page, in Arabic, right to left', async () => {
    await inArabic(db, async () => {
      await page.goto(url('/inventory/stock-count'));
      const select = page.getByLabel('الموقع');
      await select.waitFor();
      expect(await langDir(page)).toBe('ar rtl');
      expect(await select.locator('option').first().textContent()).toBe('اختر موقعاً…');
      await select.selectOption(store);
      await page.getByLabel(`المعدود: ${unique('Butter')}`).fill('3');
      expect(await page.locator('tr', { hasText: unique('Butter') }).getByTestId('variance').textContent()).toBe('0.75');
      await page.getByRole('button', { name: 'إرسال الجرد' }).click();
      await toast(page, 'تم إرسال الجرد').waitFor();
      expect(await onHand(butter, store)).toBe('3.0000');
      await page.screenshot({ path: join(screenshotDir(server.screenshots), 'stock-count-rtl.png') });
    });
  });

  it('loads each tab\'s list when first opened, and lists adjustments with count adjustments unless switched off', async () => {
    const asked: string[] = [];
    page.on('request', (r) => {
      const u = new URL(r.url());
      if (u.pathname.startsWith('/api/v1/inventory/')) asked.push(u.pathname.replace('/api/v1/inventory/', ''));
    });
    await openInventory();
    expect(asked.filter((p) => p !== 'overview')).toEqual([]);
    await page.getByRole('tab', { name: 'History' }).click();
    await page.getByRole('tabpanel').locator('[data-state=rows]').waitFor();
    expect([...new Set(asked.filter((p) => p !== 'overview'))]).toEqual(['movements']);
    await page.getByRole('tab', { name: 'Transfers' }).click();
    await page.getByRole('tab', { name: 'Waste' }).click();
    await page.getByRole('tab', { name: 'History' }).click();
    await expect.poll(() => [...new Set(asked.filter((p) => p !== 'overview'))].sort()).toEqual(['movements', 'transfers', 'waste']);
    await page.screenshot({ path: join(screenshotDir(server.screenshots), 'inventory.png'), fullPage: true });

    // An adjustment booked from outside, beside the count's positive variance; negative adjustments and
    // variances write issue rows only.
    await db.query(`INSERT INTO stock_movements (branch_id, ingredient_id, location_id, kind, quantity, reason)
      SELECT id, $1, $2, 'adjustment', 1, 'found' FROM branches LIMIT 1`, [butter, walkIn]);
    await page.goto(url('/inventory/adjustments'));
    const rows = page.locator('table.table tbody tr', { hasText: unique('Butter') });
    await expect.poll(() => rows.locator('td:first-child').allTextContents()).toEqual(['Adjustment', 'Count Adjustment']);
    await page.getByRole('switch', { name: 'Include count adjustments' }).click();
    await expect.poll(() => rows.locator('td:first-child').allTextContents()).toEqual(['Adjustment']);
    await rows.first().getByRole('link', { name: unique('Butter') }).click();
    await page.waitForURL(url(`/inventory/ingredients/${butter}`));
  });
});
