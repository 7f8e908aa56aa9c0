// The catalogue pages against the real server: a product created, edited and switched off, what the
// PUT keeps, groups and recipes saved, the missing station list and the missing delete route.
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
let categoryId: string;

const one = async (sql: string, params: unknown[] = []) => (await db.query(sql, params)).rows[0];
const toast = (p: Page, text: string) => p.locator('.toast-message', { hasText: text });

// POSTs and PUTs to the API, as the server saw them.
function writes(p: Page): Request[] {
  const seen: Request[] = [];
  p.on('request', (r) => {
    if (r.method() !== 'GET' && new URL(r.url()).pathname.startsWith('/api/v1/')) seen.push(r);
  });
  return seen;
}

beforeAll(async () => {
  browser = await launch({ viewport: { width: 1440, height: 900 } });
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  categoryId = (await one(
    `INSERT INTO categories (branch_id, name) SELECT id, $1 FROM branches LIMIT 1 RETURNING id::text AS id`,
    [unique('Mains')])).id;
  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await signIn(page, 'admin');
});
afterAll(async () => {
  await db?.query(`DELETE FROM settings WHERE key = 'general_settings'`);
  await browser?.close();
  await db?.end();
});

async function openList(search: string) {
  await page.goto(url('/products'));
  await page.locator('.page-header h1', { hasText: 'Products' }).waitFor();
  await page.getByLabel('Search products').fill(search);
  await expect.poll(() => page.locator('table.table tbody tr').count()).toBe(1);
}

describe('products', () => {
  it('checks the form before any request, creates with a fresh key, edits keeping what the form hides, and switches availability', async () => {
    const sent = writes(page);
    const name = unique('Lamb burger');
    await page.goto(url('/products/new'));
    await page.locator('input[name=name]').waitFor();
    await page.getByRole('button', { name: 'Save' }).click();
    await toast(page, 'Product name is required').waitFor();
    await page.fill('input[name=name]', name);
    await page.fill('input[name=price]', '12.5.0');
    await page.getByRole('button', { name: 'Save' }).click();
    await toast(page, 'Enter a valid price').waitFor();
    expect(sent).toHaveLength(0);

    // The preview is exact: 0.3 - 0.1 in floats would read 0.19999999999999998.
    await page.fill('input[name=price]', '0.3');
    await page.fill('input[name=cost]', '0.1');
    expect(await page.getByTestId('profit').textContent()).toBe('$0.20');
    expect(await page.getByTestId('margin').textContent()).toBe('66.7%');
    await page.fill('input[name=price]', '12.5');
    await page.fill('input[name=cost]', '4');
    expect(await page.getByTestId('profit').textContent()).toBe('$8.50');
    expect(await page.getByTestId('margin').textContent()).toBe('68%');
    await page.selectOption('select[name=category_id]', categoryId);
    await page.fill('input[name=takeaway_price]', '11');
    await page.fill('input[name=tags]', 'grill, spicy');
    // Two clicks, one product.
    await page.getByRole('button', { name: 'Save' }).dblclick();
    await page.waitForURL(url('/products'));
    const created = await db.query(`SELECT * FROM products WHERE name = $1`, [name]);
    expect(created.rows).toHaveLength(1);
    const p = created.rows[0];
    expect([p.price, p.cost, p.takeaway_price, p.delivery_price, p.tags, p.category_id, p.tax_class])
      .toEqual(['12.5000', '4.0000', '11.0000', null, ['grill', 'spicy'], categoryId, 'standard']);
    const post = sent.filter((r) => r.method() === 'POST');
    expect(post).toHaveLength(1);
    expect(post[0]!.headers()['idempotency-key']).toMatch(/^[0-9a-f-]{36}$/);
    expect(Object.keys(post[0]!.postDataJSON()).sort()).toEqual(['allow_open_price', 'category_id', 'cost', 'is_available',
      'name', 'price', 'show_on_pos', 'tags', 'takeaway_price', 'track_inventory']);

    // Changed elsewhere: an edit here must not undo it.
    await db.query(`UPDATE products SET out_of_stock = TRUE, published = FALSE, tax_class = 'reduced' WHERE id = $1`, [p.id]);
    await page.goto(url(`/products/${p.id}/edit`));
    await page.locator('input[name=name]').waitFor();
    expect(await page.inputValue('input[name=takeaway_price]')).toBe('11.0000');
    await page.fill('input[name=name]', `${name} XL`);
    await page.fill('input[name=takeaway_price]', '');
    await page.getByRole('button', { name: 'Save' }).click();
    await page.waitForURL(url('/products'));
    const edited = await one(`SELECT name, takeaway_price, out_of_stock, published, tax_class, cost FROM products WHERE id = $1`, [p.id]);
    expect(edited).toEqual({ name: `${name} XL`, takeaway_price: null, out_of_stock: true, published: false,
      tax_class: 'reduced', cost: '4.0000' });

    await openList(`${name} XL`);
    const row = page.locator('table.table tbody tr');
    expect(await row.locator('td').nth(4).textContent()).toBe('—'); // the takeaway price, cleared
    const toggle = page.getByRole('switch', { name: `Available: ${name} XL` });
    expect(await toggle.isChecked()).toBe(true);
    await toggle.click();
    await expect.poll(async () => (await one(`SELECT is_available FROM products WHERE id = $1`, [p.id])).is_available).toBe(false);
    await expect.poll(() => toggle.isChecked()).toBe(false);
    const after = await one(`SELECT out_of_stock, published, tax_class, category_id, tags, cost FROM products WHERE id = $1`, [p.id]);
    expect(after).toEqual({ out_of_stock: true, published: false, tax_class: 'reduced', category_id: categoryId,
      tags: ['grill', 'spicy'], cost: '4.0000' });
  });

  it('leaves the station filter and picker empty while the station list fails, and the rest working', async () => {
    // Only the lists asked for once the table is away: one the page asked for before may be answered after.
    const stationAnswers: number[] = [];
    const askedAway = new Set<Request>();
    let away = false;
    page.on('request', (r) => {
      if (away && new URL(r.url()).pathname === '/api/v1/products/stations') askedAway.add(r);
    });
    page.on('response', (r) => {
      if (askedAway.has(r.request())) stationAnswers.push(r.status());
    });
    await db.query(`INSERT INTO products (branch_id, name, price) SELECT id, $1, 3 FROM branches LIMIT 1`, [unique('Station-less tea')]);
    // The station list counts the stations' tickets: without that table it fails, and only it.
    await withTableAway(db, 'kitchen_tickets', async () => {
      away = true;
      await openList(unique('Station-less tea'));
      await expect.poll(() => stationAnswers.length).toBeGreaterThan(0);
      expect(stationAnswers.every((s) => s === 500)).toBe(true);
      expect(await page.locator('select[aria-label=Station] option').allTextContents()).toEqual(['All stations']);
      expect(await page.locator('table.table tbody tr td').first().textContent()).toBe(unique('Station-less tea'));
      await page.goto(url('/products/new'));
      await page.locator('select[name=station_id]').waitFor();
      expect(await page.locator('select[name=station_id] option').allTextContents()).toEqual(['No station']);
      expect(await page.locator('select[name=category_id] option', { hasText: unique('Mains') }).count()).toBe(1);
    });

    // A product's station, which the failed list cannot name, survives an edit.
    const station = await one(`INSERT INTO kitchen_stations (branch_id, name) SELECT id, $1 FROM branches LIMIT 1
      RETURNING id::text AS id`, [unique('Grill')]);
    const grilled = await one(`INSERT INTO products (branch_id, name, price, station_id) SELECT id, $1, 8, $2 FROM branches
      LIMIT 1 RETURNING id::text AS id`, [unique('Grilled halloumi'), station.id]);
    await page.goto(url(`/products/${grilled.id}/edit`));
    await page.locator('input[name=name]').waitFor();
    expect(await page.inputValue('select[name=station_id]')).toBe(station.id);
    await page.fill('input[name=price]', '8.5');
    await page.getByRole('button', { name: 'Save' }).click();
    await page.waitForURL(url('/products'));
    expect(await one(`SELECT station_id::text AS s, price FROM products WHERE id = $1`, [grilled.id]))
      .toEqual({ s: station.id, price: '8.5000' });
  });

  it('shows "Could not load products" with Retry when the server fails, and the list after', async () => {
    await failedListRecovers(page, db, 'kitchen_stations', '/products', 'Could not load products');
    await page.screenshot({ path: join(screenshotDir(server.screenshots), 'products-list.png') });
  });

  it('shows no switch to a user without products.edit, and says why', async () => {
    const role = await one(
      `INSERT INTO roles (name, display_name) VALUES ($1, 'Menu reader') RETURNING id::text AS id`, [`menu_reader_${tag}`]);
    await db.query(`INSERT INTO role_permissions (role_id, permission_id) SELECT $1, id FROM permissions WHERE code = 'products.view'`, [role.id]);
    const user = await one(
      `INSERT INTO users (branch_id, username, display_name, password_hash)
       SELECT branch_id, $1, 'Menu Reader', password_hash FROM users WHERE username = 'admin' RETURNING id::text AS id`,
      [`reader_${tag}`]);
    await db.query(`INSERT INTO user_roles (user_id, role_id) VALUES ($1, $2)`, [user.id, role.id]);
    const reader = await launch();
    try {
      const rp = await reader.context.newPage();
      await signIn(rp, `reader_${tag}`);
      await rp.goto(url('/products'));
      await rp.getByLabel('Search products').fill(unique('Station-less tea'));
      await expect.poll(() => rp.locator('table.table tbody tr').count()).toBe(1);
      expect(await rp.getByRole('switch').count()).toBe(0);
      await rp.getByRole('button', { name: `Available: ${unique('Station-less tea')}` }).click();
      await toast(rp, "You don't have permission to edit products").waitFor();
    } finally {
      await reader.close();
    }
  });
});

describe('product configuration and modifier groups', () => {
  let productId: string;
  let groupId: string;
  let ingredientId: string;
  beforeAll(async () => {
    productId = (await one(`INSERT INTO products (branch_id, name, price, cost) SELECT id, $1, 9, 1 FROM branches LIMIT 1
      RETURNING id::text AS id`, [unique('Flatbread')])).id;
    groupId = (await one(`INSERT INTO modifier_groups (branch_id, name, required, min_select, max_select, input_type, sort_order)
      SELECT id, $1, TRUE, 1, 1, 'radio', 4 FROM branches LIMIT 1 RETURNING id::text AS id`, [unique('Bread')])).id;
    await db.query(`INSERT INTO modifier_options (group_id, name, price_delta, out_of_stock, sort_order)
      VALUES ($1, 'Rye', 0.5, TRUE, 0), ($1, 'Wheat', 0, FALSE, 1)`, [groupId]);
    await db.query(`INSERT INTO product_modifier_groups (product_id, group_id) VALUES ($1, $2)`, [productId, groupId]);
    ingredientId = (await one(`INSERT INTO ingredients (branch_id, name, unit, avg_cost) SELECT id, $1, 'kg', 4 FROM branches
      LIMIT 1 RETURNING id::text AS id`, [unique('Flour')])).id;
  });

  it('edits a linked group keeping each option\'s stock flag, and says a new group is not linked', async () => {
    await page.goto(url(`/products/${productId}/configuration`));
    const card = page.getByTestId('group-card').filter({ hasText: unique('Bread') });
    await card.waitFor();
    await card.getByRole('button', { name: 'Edit' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: 'Add Option' }).click();
    await dialog.getByLabel('Option').last().fill('Spelt');
    await dialog.locator('input[name=max_select]').fill('');
    const sent = writes(page);
    await dialog.getByRole('button', { name: 'Save' }).dblclick();
    await toast(page, 'Modifier group saved').waitFor();
    expect(sent.filter((r) => r.url().endsWith('/products/modifier-groups'))).toHaveLength(1);
    expect(sent[0]!.headers()['idempotency-key']).toMatch(/^[0-9a-f-]{36}$/);
    const group = await one(`SELECT max_select, sort_order FROM modifier_groups WHERE id = $1`, [groupId]);
    expect(group).toEqual({ max_select: 3, sort_order: 0 }); // the option count; the order is not sent
    const options = await db.query(`SELECT name, price_delta, out_of_stock FROM modifier_options WHERE group_id = $1 ORDER BY sort_order`, [groupId]);
    expect(options.rows).toEqual([
      { name: 'Rye', price_delta: '0.5000', out_of_stock: true },
      { name: 'Wheat', price_delta: '0.0000', out_of_stock: false },
      { name: 'Spelt', price_delta: '0.0000', out_of_stock: false },
    ]);
    await expect.poll(() => card.locator('li').count()).toBe(3);

    await page.getByRole('button', { name: 'New Group' }).click();
    await page.getByRole('dialog').locator('input[name=group_name]').fill(unique('Dips'));
    await page.getByRole('dialog').getByRole('button', { name: 'Save' }).click();
    await toast(page, 'Group saved. It is not linked to this product: links are not managed in this screen.').waitFor();
    expect(await one(`SELECT count(*)::int AS n FROM modifier_groups WHERE name = $1`, [unique('Dips')])).toEqual({ n: 1 });
    expect(await page.getByTestId('group-card').filter({ hasText: unique('Dips') }).count()).toBe(0);
  });

  it('lists every group, and a delete says the server cannot while the group stays', async () => {
    await page.goto(url('/products/modifier-groups'));
    const dips = page.getByTestId('group-card').filter({ hasText: unique('Dips') });
    await dips.waitFor();
    await dips.getByRole('button', { name: 'Delete' }).click();
    const sent = writes(page);
    const reread = page.waitForResponse((r) => r.request().method() === 'GET' &&
      new URL(r.url()).pathname === '/api/v1/products/modifier-groups');
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await toast(page, "Server doesn't support deleting groups — removed from this view").waitFor();
    await reread;
    expect(sent.map((r) => `${r.method()} ${new URL(r.url()).pathname}`)).toEqual([`DELETE /api/v1/products/modifier-groups/${
      (await one(`SELECT id::text AS id FROM modifier_groups WHERE name = $1`, [unique('Dips')])).id}`]);
    expect(await dips.count()).toBe(1);
    expect(await one(`SELECT count(*)::int AS n FROM modifier_groups WHERE name = $1`, [unique('Dips')])).toEqual({ n: 1 });
    await page.getByRole('button', { name: 'Back to Products' }).click();
    await page.waitForURL(url('/products'));
  });

  it('saves a recipe whose cost becomes the product\'s', async () => {
    await page.goto(url(`/products/${productId}/configuration`));
    await page.getByRole('tab', { name: 'Recipe' }).click();
    await page.getByRole('button', { name: 'Add Line' }).click();
    const line = page.getByTestId('recipe-lines').locator('tbody tr').last();
    await line.getByLabel('Ingredient', { exact: true }).selectOption(ingredientId);
    await line.getByLabel('Quantity').fill('0.25');
    expect(await page.getByTestId('recipe-total').textContent()).toBe('$1.00');
    await page.getByRole('button', { name: 'Add Line' }).click();
    await page.getByTestId('recipe-lines').locator('tbody tr').last().getByLabel('Ingredient', { exact: true }).selectOption(ingredientId);
    const sent = writes(page);
    await page.getByRole('button', { name: 'Save Recipe' }).dblclick();
    await toast(page, 'Recipe saved').waitFor();
    expect(sent.filter((r) => r.method() === 'PUT')).toHaveLength(1);
    expect(sent[0]!.postDataJSON()).toEqual({ items: [
      { ingredient_id: ingredientId, quantity: '0.25', unit: 'kg', yield_pct: '100' },
      { ingredient_id: ingredientId, quantity: '0', unit: 'kg', yield_pct: '100' },
    ] });
    expect(await one(`SELECT cost FROM products WHERE id = $1`, [productId])).toEqual({ cost: '1.0000' });
    await expect.poll(() => page.getByText('Version 1').count()).toBe(1);
    await page.screenshot({ path: join(screenshotDir(server.screenshots), 'product-recipe.png') });
    expect(await page.getByTestId('recipe-lines').locator('tbody tr').count()).toBe(2);
  });
});

describe('in Arabic', () => {
  it('creates a product from a right-to-left page with Arabic checks and labels', async () => {
    await inArabic(db, async () => {
      await page.goto(url('/products/new'));
      await page.locator('input[name=name]').waitFor();
      expect(await langDir(page)).toBe('ar rtl');
      await page.getByRole('button', { name: 'حفظ' }).click();
      await toast(page, 'اسم المنتج مطلوب').waitFor();
      await page.fill('input[name=name]', unique('فلافل'));
      await page.fill('input[name=price]', '4.75');
      await page.getByRole('button', { name: 'حفظ' }).click();
      await page.waitForURL(url('/products'));
      await toast(page, 'تم حفظ المنتج').waitFor();
      expect(await one(`SELECT price FROM products WHERE name = $1`, [unique('فلافل')])).toEqual({ price: '4.7500' });
      await page.getByLabel('البحث في المنتجات').fill(unique('فلافل'));
      await expect.poll(() => page.locator('table.table tbody tr').count()).toBe(1);
      expect(await page.locator('table.table th').first().textContent()).toBe('الاسم');
    });
  });
});
