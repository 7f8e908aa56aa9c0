// The order list and the order view against the real server: filters, search, the browser-side date
// range, Reset, paging, the CSV file, a view with items, payments and history, the refresh on events,
// and both pages in Arabic.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { BrowserContext, Page } from 'playwright-core';
import { launch, screenshotDir } from './browser';
import { apiAs, firstValue, inArabic, langDir, signIn } from './pages';
import { server } from './server';

const url = (path: string) => server.base + path;
const shot = (name: string) => page.screenshot({ path: join(screenshotDir(server.screenshots), name), fullPage: true });
// Every row this file makes carries this mark, so other files' rows never get in the way.
const mark = `Zq${Date.now().toString(36)}`;

let browser: { context: BrowserContext; close: () => Promise<void> };
let db: pg.Client;
let page: Page;

interface Created {
  id: string;
  order_no: string;
  total: string;
}

// Through the real API, as the signed-in admin of the browser.
const api = (method: string, path: string, body?: unknown) => apiAs<Created>(browser.context, method, path, body);

async function createOrder(body: Record<string, unknown>): Promise<Created> {
  const res = await api('POST', '/orders', body);
  expect(res.status).toBe(201);
  return res.data;
}

const one = (sql: string, params: unknown[] = []) => firstValue(db, sql, params);


let product = '';
let burger = '';
let size = '';
let large = '';
let extras = '';
let cheese = '';
let table = '';

beforeAll(async () => {
  browser = await launch({ viewport: { width: 1440, height: 900 } });
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  product = await one(
    `INSERT INTO products (branch_id, name, price) SELECT id, $1, 10 FROM branches LIMIT 1 RETURNING id`,
    [`Lemonade ${mark}`],
  );
  burger = await one(
    `INSERT INTO products (branch_id, name, price) SELECT id, $1, 12.5 FROM branches LIMIT 1 RETURNING id`,
    [`Burger ${mark}`],
  );
  size = await one(
    `INSERT INTO modifier_groups (branch_id, name, required, min_select, max_select)
     SELECT id, $1, true, 1, 1 FROM branches LIMIT 1 RETURNING id`,
    [`Size ${mark}`],
  );
  extras = await one(
    `INSERT INTO modifier_groups (branch_id, name, max_select) SELECT id, $1, 3 FROM branches LIMIT 1 RETURNING id`,
    [`Extras ${mark}`],
  );
  large = await one(`INSERT INTO modifier_options (group_id, name, price_delta) VALUES ($1, 'Large', 2) RETURNING id`, [size]);
  cheese = await one(`INSERT INTO modifier_options (group_id, name, price_delta) VALUES ($1, 'Cheese', 0.75) RETURNING id`, [extras]);
  await db.query(
    `INSERT INTO product_modifier_groups (product_id, group_id, sort_order) VALUES ($1, $2, 0), ($1, $3, 1)`,
    [burger, size, extras],
  );
  const section = await one(
    `WITH f AS (INSERT INTO floors (branch_id, name) SELECT id, $1 FROM branches LIMIT 1 RETURNING id)
     INSERT INTO sections (floor_id, name) SELECT id, 'Main' FROM f RETURNING id`,
    [`Floor ${mark}`],
  );
  table = await one(`INSERT INTO tables (section_id, name) VALUES ($1, $2) RETURNING id`, [section, `Patio ${mark}`]);

  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await signIn(page, 'admin');
});
afterAll(async () => {
  await browser?.close();
  await db?.end();
});

const rowsState = () => page.locator('[data-state]').first().getAttribute('data-state');
// The list's row of one order number (numbers may contain each other: 1100, TKW-1100).
const rowOf = (no: string) =>
  page.locator('tbody tr').filter({ has: page.getByRole('link', { name: no, exact: true }) });
const orderNumbers = () => page.locator('table.table tbody tr td:first-child').allTextContents();

async function openList() {
  await page.goto(url('/orders'));
  await page.locator('.page-header h1', { hasText: 'Orders' }).waitFor();
  await expect.poll(rowsState, { timeout: 5000 }).not.toBe('loading');
}

async function search(text: string) {
  await page.getByLabel('Search', { exact: true }).fill(text);
}

describe('orders page', () => {
  let alpha: Created;
  let beta: Created;
  let patio: Created;

  beforeAll(async () => {
    alpha = await createOrder({
      dining_option: 'takeaway', customer_name: `${mark} Alpha`, customer_phone: '555-0142',
      items: [{ product_id: product, quantity: 2 }],
    });
    beta = await createOrder({ dining_option: 'delivery', customer_name: `${mark} Beta`, items: [{ product_id: product }] });
    patio = await createOrder({ dining_option: 'dine_in', table_id: table, customer_name: `${mark} Gamma` });
    // Beta is paid in part.
    await db.query(
      `INSERT INTO payments (branch_id, order_id, idempotency_key, method, amount, received_by)
       SELECT branch_id, id, gen_random_uuid()::text, 'card', 5, server_id FROM orders WHERE id = $1`,
      [beta.id],
    );
    await db.query(`UPDATE orders SET paid_amount = 5 WHERE id = $1`, [beta.id]);
  });

  it('searches, filters, narrows by date, resets, and links each number to its order', async () => {
    await openList();
    await search(mark);
    await expect.poll(orderNumbers).toEqual([patio.order_no, beta.order_no, alpha.order_no]);
    const betaRow = rowOf(beta.order_no);
    expect(await betaRow.textContent()).toContain('$10.85');
    expect(await betaRow.textContent()).toContain('$5.00 paid');
    expect(await rowOf(alpha.order_no).textContent()).not.toContain('paid');
    await shot('orders-list.png');
    const alphaRow = rowOf(alpha.order_no);
    expect(await alphaRow.textContent()).toContain('555-0142');
    expect(await alphaRow.textContent()).toContain('Takeaway');
    // A table shows before the customer.
    expect(await rowOf(patio.order_no).textContent()).toContain(`Patio ${mark}`);

    // The search reaches the server in any letter case.
    await search(`${mark.toUpperCase()} beta`);
    await expect.poll(orderNumbers).toEqual([beta.order_no]);

    await search(mark);
    await page.getByLabel('Dining option').selectOption('takeaway');
    await expect.poll(orderNumbers).toEqual([alpha.order_no]);
    await page.getByLabel('Dining option').selectOption('');
    await page.getByLabel('Status').selectOption('cancelled');
    await expect.poll(rowsState).toBe('empty');
    expect(await page.locator('[data-state=empty]').textContent()).toBe('No orders found');
    await page.getByLabel('Status').selectOption('open');
    await expect.poll(orderNumbers).toEqual([patio.order_no, beta.order_no, alpha.order_no]);

    // The date range works on the rows of this page, in the browser.
    const today = await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    });
    await page.getByLabel('From').fill('2999-01-01');
    await expect.poll(rowsState).toBe('empty');
    await page.getByLabel('From').fill(today);
    await page.getByLabel('To').fill(today);
    await expect.poll(orderNumbers).toEqual([patio.order_no, beta.order_no, alpha.order_no]);

    await page.getByRole('button', { name: 'Reset' }).click();
    expect(await page.getByLabel('Search', { exact: true }).inputValue()).toBe('');
    expect(await page.getByLabel('Status').inputValue()).toBe('');
    expect(await page.getByLabel('From').inputValue()).toBe('');
    await expect.poll(async () => (await orderNumbers()).length).toBeGreaterThanOrEqual(3);

    await search(mark);
    await expect.poll(orderNumbers).toEqual([patio.order_no, beta.order_no, alpha.order_no]);
    await page.getByRole('link', { name: alpha.order_no }).click();
    await page.waitForURL(url(`/orders/${alpha.id}`));
    await page.locator('[data-testid=order-no]').waitFor();
    expect(await page.locator('[data-testid=order-no]').textContent()).toBe(`#${alpha.order_no}`);
  });

  it('pages the list on the server', async () => {
    await openList();
    await search(mark);
    await expect.poll(orderNumbers).toHaveLength(3);
    await page.getByLabel('Rows per page').selectOption('10');
    const total = Number(await one(`SELECT count(*) FROM orders`));
    expect(await page.locator('.pagination').textContent()).toContain('Showing 1–3 / 3 records');
    await search('');
    await expect.poll(async () => page.locator('.pagination').textContent()).toContain(`/ ${total} records`);
    if (total > 10) {
      await page.locator('.page-buttons').getByRole('button', { name: '2', exact: true }).click();
      await expect.poll(async () => page.locator('.pagination').textContent()).toContain('Showing 11–');
    }
  });

  it('exports the matching orders as orders.csv', async () => {
    await openList();
    await search(mark);
    await page.getByLabel('Dining option').selectOption('delivery');
    await expect.poll(orderNumbers).toEqual([beta.order_no]);
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'Export CSV' }).click(),
    ]);
    expect(download.suggestedFilename()).toBe('orders.csv');
    const text = readFileSync((await download.path())!, 'utf8');
    const opened = await one(`SELECT opened_at::text FROM orders WHERE id = $1`, [beta.id]);
    expect(text).toBe(
      `\ufefforder_no,dining_option,status,customer_name,total,paid_amount,opened_at\n` +
        `${beta.order_no},delivery,open,${mark} Beta,10.8500,5.0000,${opened}\n`,
    );
  });

  it('refetches when an order is created elsewhere', async () => {
    await openList();
    await search(mark);
    await expect.poll(orderNumbers).toHaveLength(3);
    const late = await createOrder({ dining_option: 'takeaway', customer_name: `${mark} Delta` });
    await expect.poll(orderNumbers, { timeout: 10_000 }).toContain(late.order_no);
  });
});

describe('order view', () => {
  let order: Created;

  beforeAll(async () => {
    order = await createOrder({
      dining_option: 'takeaway', customer_name: `${mark} Viewer`, customer_phone: '555-0199', source: 'phone',
      note: 'Ring twice',
      items: [
        { product_id: burger, quantity: 2, notes: 'no onions',
          modifiers: [{ group_id: size, option_id: large }, { group_id: extras, option_id: cheese }] },
        { product_id: product, quantity: 1 },
      ],
    });
    // A cash payment with its tip and change, and an entry the system wrote without a user.
    await db.query(
      `INSERT INTO payments (branch_id, order_id, idempotency_key, method, amount, tip, change_due, received_by)
       SELECT branch_id, id, gen_random_uuid()::text, 'cash', 20, 1.5, 0.25, server_id FROM orders WHERE id = $1`,
      [order.id],
    );
    await db.query(`UPDATE orders SET paid_amount = 20 WHERE id = $1`, [order.id]);
    await db.query(`INSERT INTO order_events (order_id, event, payload) VALUES ($1, 'fired', '{"items": 2}')`, [order.id]);
  });

  async function openView() {
    await page.goto(url(`/orders/${order.id}`));
    await page.locator('[data-state=order]').waitFor();
  }

  it('shows the number, cards, items, totals, info, payments and history', async () => {
    await openView();
    expect(await page.locator('[data-testid=order-no]').textContent()).toBe(`#${order.order_no}`);
    expect(await page.locator('[data-testid=order-kind]').textContent()).toBe('Takeaway · Phone order');
    // 2 × (12.50 + 2.00 + 0.75) + 10.00 = 40.50; tax 3.44; packaging 0.50.
    expect(await page.locator('[data-testid=card-total]').textContent()).toBe('$44.44');
    expect(await page.locator('[data-testid=card-paid]').textContent()).toBe('$20.00 paid');
    expect(await page.locator('[data-testid=card-due]').textContent()).toBe('$24.44');
    expect(await page.locator('.kpi', { hasText: 'Payment status' }).locator('.badge').textContent()).toBe('Partially Paid');
    expect(await page.locator('.kpi', { hasText: 'Status' }).first().locator('.badge').textContent()).toBe('Open');

    const burgerRow = page.locator('tbody tr', { hasText: `Burger ${mark}` });
    expect(await burgerRow.locator('[data-testid=item]').innerText()).toBe(`Burger ${mark}\nLarge · Cheese\nno onions`);
    expect(await burgerRow.locator('td').nth(1).textContent()).toBe('2');
    expect(await burgerRow.locator('td').nth(2).textContent()).toBe('$30.50');
    expect(await burgerRow.locator('.badge').textContent()).toBe('New');

    const totals = await page.locator('[data-testid=totals]').innerText();
    for (const line of ['Subtotal\n$40.50', 'Tax\n$3.44', 'Packaging fee\n$0.50', 'Total\n$44.44', 'Remaining due\n$24.44']) {
      expect(totals.replace(/\t/g, '\n')).toContain(line);
    }
    const info = (await page.locator('[data-testid=info]').innerText()).replace(/\t/g, '\n');
    expect(info).toContain(`Customer\n${mark} Viewer`);
    expect(info).toContain('Phone\n555-0199');
    expect(info).toContain('Note\nRing twice');
    expect(info).not.toContain('Table');

    const payment = page.locator('tbody tr', { hasText: 'Cash' });
    expect(await payment.locator('td').nth(1).textContent()).toBe('$20.00');
    expect(await payment.locator('td').nth(2).textContent()).toBe('$1.50');
    expect(await payment.locator('td').nth(3).textContent()).toBe('$0.25');

    const entries = await page.locator('[data-testid=activity] li').allInnerTexts();
    expect(entries).toHaveLength(2);
    expect(entries[0]).toMatch(/^Sent to kitchen · system/);
    expect(entries[1]).toMatch(/^Order opened · Owner \/ Admin/);
    await shot('order-detail.png');
  });

  it('refetches on a completed payment', async () => {
    await openView();
    await db.query(`UPDATE orders SET paid_amount = 44.44 WHERE id = $1`, [order.id]);
    await db.query(
      `INSERT INTO outbox_events (topic, aggregate_id, payload) VALUES ('payment.completed', $1, '{}'::jsonb)`,
      [order.id],
    );
    await expect.poll(() => page.locator('[data-testid=card-due]').textContent(), { timeout: 10_000 }).toBe('$0.00');
    expect(await page.locator('.kpi', { hasText: 'Payment status' }).locator('.badge').textContent()).toBe('Paid');
  });

  it('shows "Could not load order" for an order that does not exist', async () => {
    await page.goto(url('/orders/6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab'));
    await page.locator('[data-state=error]').waitFor({ timeout: 10_000 });
    expect(await page.locator('[data-state=error] p').textContent()).toBe('Could not load order');
  });
});

describe('both pages in Arabic', () => {
  it('read right to left with their own texts', () => inArabic(db, async () => {
    await page.goto(url('/orders'));
    await page.locator('.page-header h1').waitFor();
    await expect.poll(() => langDir(page)).toBe('ar rtl');
    await page.getByLabel('بحث', { exact: true }).fill(mark);
    await expect.poll(async () => (await orderNumbers()).length).toBeGreaterThanOrEqual(3);
    expect(await page.getByPlaceholder('ابحث برقم الطلب أو العميل...').count()).toBe(1);
    expect(await page.locator('thead').textContent()).toContain('الإجمالي');
    expect(await page.locator('tbody').textContent()).toContain('سفري');
    expect(await page.getByRole('button', { name: 'تصدير CSV' }).count()).toBe(1);

    const id = await one(`SELECT id FROM orders WHERE customer_name = $1`, [`${mark} Viewer`]);
    await page.goto(url(`/orders/${id}`));
    await page.locator('[data-state=order]').waitFor();
    expect(await page.locator('[data-testid=order-kind]').textContent()).toBe('سفري · طلب هاتفي');
    expect(await page.locator('.kpi', { hasText: 'حالة الدفع' }).count()).toBe(1);
    expect(await page.locator('[data-testid=activity]').textContent()).toContain('النظام');
    // Amounts keep US figures in both languages, in one left-to-right piece on an Arabic screen.
    expect(await page.locator('[data-testid=card-total]').textContent()).toBe('\u2066$44.44\u2069');
    await shot('order-detail-rtl.png');
  }));
});
