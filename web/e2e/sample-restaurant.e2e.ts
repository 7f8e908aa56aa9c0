// The sample restaurant (scripts/sample-restaurant.sql) loaded with psql into a fresh database of its own
// server, as the README says: a load that meets a key it already finds writes nothing, the four staff
// sign in with the owner's password, and one whole round is played as them. The waiter takes an order
// on the handheld (390 × 844, touch), the cook bumps its tickets on the kitchen display, the cashier
// takes the money; then the database is checked: the order, its payment, its tickets and the stock that
// its recipes took from the batches that expire first.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFile } from 'node:child_process';
import { join, resolve } from 'node:path';
import pg from 'pg';
import type { Page } from 'playwright-core';
import { launch, screenshotDir, signIn } from './browser';
import { startServer, type StartedServer } from './global-setup';
import { firstValue, handheldReport } from './pages';

const sampleFile = resolve(__dirname, '..', '..', 'scripts', 'sample-restaurant.sql');

let started: StartedServer;
let db: pg.Client;
const one = (sql: string, params: unknown[] = []) => firstValue(db, sql, params);

// The README's load: psql stopping at the first error. Answers psql's exit code and what it printed.
function load(): Promise<{ code: number; stderr: string }> {
  return new Promise((res, rej) => {
    execFile('psql', ['-X', '-q', '-v', 'ON_ERROR_STOP=1', '-f', sampleFile, started.info.databaseURL],
      (err, _stdout, stderr) => {
        if (err && typeof err.code !== 'number') rej(err); // psql did not run
        else res({ code: err ? Number(err.code) : 0, stderr });
      });
  });
}

// Row counts of every table the sample writes to.
const written = ['floors', 'sections', 'tables', 'kitchen_stations', 'categories', 'modifier_groups',
  'modifier_options', 'products', 'product_modifier_groups', 'suppliers', 'inventory_locations', 'ingredients',
  'inventory_batches', 'inventory_balances', 'stock_movements', 'recipes', 'recipe_items', 'users', 'user_roles',
  'employees', 'role_permissions'];
async function counts(): Promise<Record<string, number>> {
  const r = await db.query(`SELECT ${written.map((t) => `(SELECT count(*)::int FROM ${t}) AS ${t}`).join(', ')}`);
  return r.rows[0];
}

beforeAll(async () => {
  started = await startServer();
  db = new pg.Client({ connectionString: started.info.databaseURL });
  await db.connect();
});

afterAll(async () => {
  await db?.end();
  await started?.teardown();
});

describe('loading the sample restaurant', () => {
  it('writes nothing when a key it needs is taken, loads once, and refuses a second load', async () => {
    const fresh = await counts();
    // A user named like a sample cook: the load gets as far as the staff, then nothing of it stays.
    await db.query(`INSERT INTO users (branch_id, username, display_name, password_hash)
      SELECT branch_id, 'cook', 'Another Cook', password_hash FROM users WHERE username = 'admin'`);
    const taken = await load();
    expect(taken.code).not.toBe(0);
    expect(taken.stderr).toContain('users_username_key');
    expect(await counts()).toEqual({ ...fresh, users: fresh.users + 1 });
    await db.query(`DELETE FROM users WHERE username = 'cook'`);

    expect(await load()).toEqual({ code: 0, stderr: '' });
    const loaded = await counts();
    expect(loaded).toMatchObject({ floors: 1, sections: 2, tables: 8, kitchen_stations: 2, categories: 4,
      modifier_groups: 4, products: 15, suppliers: 1, inventory_locations: 2, ingredients: 12, users: 5, employees: 5 });

    const again = await load();
    expect(again.code).not.toBe(0);
    expect(again.stderr).toContain('floors_pkey');
    expect(await counts()).toEqual(loaded);
  });

  it('keeps stock, balances and costs consistent with each other', async () => {
    // Every balance is the sum of its batches, every batch has its receipt row, and each ingredient's
    // average cost is the weighted cost of its batches.
    expect(await one(`SELECT count(*) FROM inventory_balances b WHERE on_hand <>
      (SELECT sum(quantity) FROM inventory_batches x WHERE x.ingredient_id = b.ingredient_id AND x.location_id = b.location_id)`)).toBe('0');
    expect(await one(`SELECT count(*) FROM inventory_batches x WHERE NOT EXISTS (SELECT 1 FROM stock_movements m
      WHERE m.batch_id = x.id AND m.kind = 'receipt' AND m.quantity = x.quantity)`)).toBe('0');
    expect(await one(`SELECT count(*) FROM ingredients i WHERE avg_cost <>
      (SELECT round(sum(quantity * unit_cost) / sum(quantity), 6) FROM inventory_batches WHERE ingredient_id = i.id)`)).toBe('0');
    // Products with a recipe cost what their recipe costs; every product can be fired (it has a station).
    expect(await one(`SELECT count(*) FROM products p JOIN recipes r ON r.product_id = p.id
      WHERE p.cost <> round(r.total_cost, 4) OR r.total_cost = 0`)).toBe('0');
    expect(await one(`SELECT count(*) FROM products WHERE station_id IS NULL`)).toBe('0');
  });

  it('lets the four staff sign in with the owner\'s password, each with their role', async () => {
    const cases = [['manager', 'manager'], ['cashier', 'cashier'], ['waiter', 'waiter'], ['cook', 'kitchen']];
    for (const [username, role] of cases) {
      const res = await fetch(`${started.info.base}/api/v1/auth/login`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ username, password: started.info.adminPassword }),
      });
      expect(res.status, username).toBe(200);
      const body = await res.json();
      expect(body.data.user.roles, username).toEqual([role]);
      expect(body.data.user.permissions.length, username).toBeGreaterThan(3);
    }
  });
});

describe('a round as the sample staff', () => {
  // One round, step by step: each step goes on from where the one before left the order. A step starts a
  // browser and signs in, which a loaded machine can take a while over.
  const step = 120_000;
  let orderId = '';
  let orderNo = '';
  let total = '';
  const shoot = (p: Page, name: string) =>
    p.screenshot({ path: join(screenshotDir(started.info.screenshots), `sample-${name}.png`) });
  const stockOf = (batch: string) => one(`SELECT quantity::text FROM inventory_batches WHERE batch_no = $1`, [batch]);
  const onHand = (ingredient: string) => one(`SELECT on_hand::text FROM inventory_balances b
    JOIN ingredients i ON i.id = b.ingredient_id WHERE i.name = $1`, [ingredient]);
  const before: Record<string, string> = {};

  it('the waiter opens table T3 on the handheld and sends a burger and a lemonade to the kitchen', async () => {
    for (const batch of ['BEEF-0412', 'BEEF-0419', 'BUN-0419']) before[batch] = await stockOf(batch);
    const phone = await launch({ phone: true });
    try {
      const page = await phone.context.newPage();
      page.on('pageerror', (e) => console.error('page error:', e.message));
      await signIn(page, started.info.base, 'waiter', started.info.adminPassword);
      expect(new URL(page.url()).pathname).toBe('/waiter/tables');
      const card = page.getByTestId('table-card').filter({ hasText: 'T3' });
      await card.waitFor();
      expect(await page.getByTestId('table-card').count()).toBe(8);
      expect(await handheldReport(page)).toEqual({ wide: false, small: [] });
      await shoot(page, 'waiter-tables');
      await card.tap();
      await page.getByRole('button', { name: 'Open Order' }).tap();
      await page.waitForURL((u) => u.pathname.endsWith('/add-items'));

      // The burger: Side is required and starts on Fries; Bacon is out of stock and not offered.
      await page.getByLabel('Search menu').fill('Burger');
      await page.locator('[data-testid=menu-item]', { hasText: 'Classic Burger' }).tap();
      const sheet = page.getByRole('dialog');
      await sheet.getByRole('button', { name: 'Add to Order' }).waitFor();
      expect(await sheet.getByRole('button', { name: 'Fries' }).getAttribute('aria-pressed')).toBe('true');
      expect(await sheet.getByRole('button', { name: /Bacon/ }).count()).toBe(0);
      await sheet.getByRole('button', { name: /Cheese/ }).tap();
      expect(await handheldReport(page)).toEqual({ wide: false, small: [] });
      await shoot(page, 'waiter-burger');
      await sheet.getByRole('button', { name: 'Add to Order' }).tap();
      await sheet.waitFor({ state: 'detached' });
      await page.getByLabel('Search menu').fill('Lemonade');
      await page.locator('[data-testid=menu-item]', { hasText: 'Mint Lemonade' }).tap();
      await sheet.getByRole('button', { name: /Large/ }).tap();
      await sheet.getByRole('button', { name: 'Add to Order' }).tap();
      await sheet.waitFor({ state: 'detached' });
      // 11 + 1 cheese, 3.50 + 1 large.
      expect(await page.getByTestId('cart-summary').textContent()).toContain('16.50');
      await page.getByTestId('checkout').tap();
      await page.waitForURL((u) => u.pathname.endsWith('/order'));
      await page.getByRole('button', { name: 'Send to kitchen' }).tap();
      await expect.poll(() => page.locator('.toast-message').last().textContent()).toBe('Sent to the kitchen');
      expect(await handheldReport(page)).toEqual({ wide: false, small: [] });
      await shoot(page, 'waiter-sent');
    } finally {
      await phone.close();
    }
    const order = await db.query(`SELECT o.id, o.order_no, o.status, t.name AS table_name, u.username
      FROM orders o JOIN tables t ON t.id = o.table_id JOIN users u ON u.id = o.server_id`);
    expect(order.rows).toEqual([expect.objectContaining({ status: 'in_kitchen', table_name: 'T3', username: 'waiter' })]);
    orderId = order.rows[0].id;
    orderNo = String(order.rows[0].order_no);
  }, step);

  it('the cook moves both tickets on to completed on the kitchen display', async () => {
    expect(orderNo).not.toBe('');
    const tablet = await launch({ viewport: { width: 1024, height: 768 } });
    try {
      const page = await tablet.context.newPage();
      await signIn(page, started.info.base, 'cook', started.info.adminPassword);
      expect(new URL(page.url()).pathname).toBe('/kitchen/kds');
      const tickets = page.locator('[data-testid=ticket]', { hasText: `#${orderNo}` });
      await expect.poll(() => tickets.count()).toBe(2);
      expect(await tickets.filter({ hasText: 'Classic Burger' }).locator('[data-testid=modifier]').allTextContents())
        .toEqual(['Side: Fries', 'Extras: Cheese']);
      await shoot(page, 'kds');
      for (const station of ['Grill', 'Cold & Bar']) {
        const ticket = tickets.filter({ hasText: station });
        for (const [button, status] of [['Start', 'preparing'], ['Mark Ready', 'ready'], ['Complete', 'completed']]) {
          await ticket.getByRole('button', { name: button }).click();
          await expect.poll(() => ticket.getAttribute('data-status')).toBe(status);
        }
      }
    } finally {
      await tablet.close();
    }
    expect(await one(`SELECT string_agg(s.name || ' ' || k.status, ', ' ORDER BY s.name) FROM kitchen_tickets k
      JOIN kitchen_stations s ON s.id = k.station_id WHERE k.order_id = $1`, [orderId])).toBe('Cold & Bar completed, Grill completed');
    expect(await one(`SELECT status FROM orders WHERE id = $1`, [orderId])).toBe('ready');
  }, step);

  it('the cashier takes the money in cash and gives change', async () => {
    expect(orderNo).not.toBe('');
    total = await one(`SELECT to_char(total, 'FM990.00') FROM orders WHERE id = $1`, [orderId]);
    const change = (50 - Number(total)).toFixed(2);
    const till = await launch({ viewport: { width: 1440, height: 900 } });
    try {
      const page = await till.context.newPage();
      await signIn(page, started.info.base, 'cashier', started.info.adminPassword);
      expect(new URL(page.url()).pathname).toBe('/pos/cashier');
      await page.locator('tr').filter({ has: page.getByText(`#${orderNo}`, { exact: true }) }).click();
      const panel = page.getByTestId('cashier-order');
      await expect.poll(() => panel.getByTestId('cashier-due').textContent()).toContain(total);
      await panel.getByRole('radio', { name: 'Cash' }).click();
      await panel.locator('input[name=entry]').fill('50');
      await panel.getByRole('button', { name: 'Complete Payment' }).click();
      await panel.getByTestId('cashier-paid').waitFor();
      expect(await panel.getByTestId('cashier-change').textContent()).toContain(change);
      await shoot(page, 'cashier-paid');
    } finally {
      await till.close();
    }
    expect(await one(`SELECT status || ' ' || (paid_amount = total) FROM orders WHERE id = $1`, [orderId])).toBe('completed true');
    const pay = await db.query(`SELECT p.method, p.amount::numeric(18,2)::text AS amount,
      p.change_due::numeric(18,2)::text AS change, u.username FROM payments p JOIN users u ON u.id = p.received_by
      WHERE p.order_id = $1`, [orderId]);
    expect(pay.rows).toEqual([{ method: 'cash', amount: total, change, username: 'cashier' }]);
  }, step);

  it('took the round\'s stock by recipe from the batches that expire first', async () => {
    expect(total).not.toBe('');
    // One patty and one bun from the batches that expire first; the later patties untouched.
    expect(await stockOf('BEEF-0412')).toBe((Number(before['BEEF-0412']) - 1).toFixed(4));
    expect(await stockOf('BEEF-0419')).toBe(before['BEEF-0419']);
    expect(await stockOf('BUN-0419')).toBe((Number(before['BUN-0419']) - 1).toFixed(4));
    // Fries at 90 % yield: 0.2 / 0.9 of a kilo of potatoes; the lemonade's 0.15 of lemons.
    expect(await onHand('Potatoes')).toBe('24.7778');
    expect(await onHand('Lemons')).toBe('5.8500');
  }, step);
});
