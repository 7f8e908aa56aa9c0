// The point of sale, the cashier and the order view's money actions against the real server: a takeaway
// sale paid in cash with change, a second round on a table's order from the table map's link, a split
// then a full payment with the receipt, a refund, Discount, Collect Payment, Void and Refund on the
// order view, and the cashier in Arabic.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { BrowserContext, Page } from 'playwright-core';
import { launch } from './browser';
import { apiAs, firstValue, inArabic, langDir, signIn, userWithCodes } from './pages';
import { server } from './server';

const url = (path: string) => server.base + path;
const mark = `Pq${Date.now().toString(36)}`;

let browser: { context: BrowserContext; close: () => Promise<void> };
let db: pg.Client;
let page: Page;
let product = '';

const one = (sql: string, params: unknown[] = []) => firstValue(db, sql, params);

// Through the real API, as whoever the browser is signed in as.
const api = (method: string, path: string, body?: unknown) =>
  apiAs<Record<string, string>>(browser.context, method, path, body);

async function newTable(): Promise<string> {
  return one(
    `WITH f AS (INSERT INTO floors (branch_id, name) SELECT id, $1 FROM branches LIMIT 1 RETURNING id),
          s AS (INSERT INTO sections (floor_id, name) SELECT id, 'Main' FROM f RETURNING id)
     INSERT INTO tables (section_id, name, status) SELECT id, $2, 'available' FROM s RETURNING id`,
    [`Floor ${mark}`, `T-${mark}-${Math.random().toString(36).slice(2, 6)}`],
  );
}

// A dine-in order of 2 × 10.00 (23.70 under the seeded settings).
async function dineIn(): Promise<{ id: string; order_no: string }> {
  const res = await api('POST', '/orders', {
    dining_option: 'dine_in', table_id: await newTable(), items: [{ product_id: product, quantity: 2 }],
  });
  expect(res.status).toBe(201);
  return { id: res.data.id!, order_no: res.data.order_no! };
}

const toastText = () => page.locator('.toast-message').last().textContent();
// The cashier's row of one order number, matched whole (numbers may contain each other: 15, 150).
const rowOf = (orderNo: string) => page.locator('tr').filter({ has: page.getByText(`#${orderNo}`, { exact: true }) });

beforeAll(async () => {
  browser = await launch({ viewport: { width: 1440, height: 900 } });
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  product = await one(
    `INSERT INTO products (branch_id, name, price) SELECT id, $1, 10 FROM branches LIMIT 1 RETURNING id`,
    [`Lemonade ${mark}`],
  );
  // A cashier without orders.fire: Pay takes the money as written, without sending to the kitchen.
  await userWithCodes(db, `cashier-${mark}`, ['pos.view', 'products.view', 'restaurant.view', 'orders.view',
    'orders.create', 'orders.edit', 'payment.collect', 'payments.refund', 'discount.apply']);
  page = await browser.context.newPage();
  await signIn(page, `cashier-${mark}`);
});

afterAll(async () => {
  await browser?.close();
  await db?.end();
});

async function addToCart(qtyPlus = 0) {
  await page.getByLabel('Search menu').fill(mark);
  await page.locator('[data-testid=menu-item]', { hasText: `Lemonade ${mark}` }).click();
  const drawer = page.getByRole('dialog');
  await drawer.getByRole('button', { name: /Add to Order/ }).waitFor();
  for (let i = 0; i < qtyPlus; i++) await drawer.getByRole('button', { name: 'More of it' }).click();
  await drawer.getByRole('button', { name: /Add to Order/ }).click();
  await drawer.waitFor({ state: 'detached' });
}

describe('point of sale', () => {
  it('sells a takeaway order for cash and gives change', async () => {
    await page.goto(url('/pos'));
    await page.getByRole('tab', { name: 'Takeaway' }).click();
    await addToCart(1);
    expect(await page.getByTestId('est-subtotal').textContent()).toContain('20.00');
    expect(await page.getByTestId('est-packaging').textContent()).toContain('0.50');
    expect(await page.getByTestId('est-tax').textContent()).toContain('1.70');
    expect(await page.getByTestId('est-total').textContent()).toContain('22.20');
    // Send / Fire needs a code this cashier lacks: shown, but disabled.
    expect(await page.getByRole('button', { name: 'Send / Fire' }).isDisabled()).toBe(true);

    await page.getByRole('button', { name: 'Pay', exact: true }).click();
    await expect.poll(toastText).toBe('Customer name is required');
    await page.locator('input[name=customer_name]').fill(`Takeaway ${mark}`);
    await page.getByRole('button', { name: 'Pay', exact: true }).click();
    const dialog = page.getByRole('dialog');
    await expect.poll(() => dialog.getByTestId('pos-due').textContent()).toContain('22.20');
    await dialog.getByRole('button', { name: 'Complete Payment' }).click();
    await expect.poll(toastText).toBe('Enter an amount tendered');
    await dialog.locator('input[name=amount_tendered]').fill('50');
    expect(await dialog.getByTestId('pos-change-preview').textContent()).toContain('27.80');
    await dialog.getByRole('button', { name: 'Complete Payment' }).click();
    await expect.poll(() => dialog.getByTestId('pos-change').textContent()).toContain('27.80');

    const order = await one(`SELECT id FROM orders WHERE customer_name = $1`, [`Takeaway ${mark}`]);
    expect(await one(`SELECT status || ' ' || paid_amount || ' ' || total FROM orders WHERE id = $1`, [order]))
      .toBe('completed 22.2000 22.2000');
    expect(await one(`SELECT method || ' ' || amount || ' ' || change_due FROM payments WHERE order_id = $1`, [order]))
      .toBe('cash 22.2000 27.8000');
    await dialog.getByRole('button', { name: 'Go to Cashier' }).click();
    await page.waitForURL((u) => u.pathname === '/pos/cashier');
  });

  it('adds a second round to the table\'s order from the table map\'s link', async () => {
    const first = await dineIn();
    const table = await one(`SELECT table_id FROM orders WHERE id = $1`, [first.id]);
    await page.goto(url(`/pos?table=${table}&order=${first.id}`));
    // The table is occupied now, and still the chosen one.
    await expect.poll(() => page.locator('select[name=table]').inputValue()).toBe(table);
    await addToCart();
    await page.getByRole('button', { name: 'Pay', exact: true }).click();
    const dialog = page.getByRole('dialog');
    // The server's price of the whole order with the service charge, not the cart's estimate.
    await expect.poll(() => dialog.getByTestId('pos-due').textContent()).toContain('35.55');
    expect(await one(`SELECT count(*) FROM order_items WHERE order_id = $1`, [first.id])).toBe('2');
    expect(await one(`SELECT count(*) FROM orders WHERE table_id = $1`, [table])).toBe('1');
    await dialog.getByRole('button', { name: 'Close' }).click();
  });
});

describe('cashier', () => {
  it('takes a split line, then the rest in cash, and prints the receipt', async () => {
    const o = await dineIn();
    await page.goto(url('/pos/cashier'));
    await rowOf(o.order_no).click();
    const panel = page.getByTestId('cashier-order');
    await expect.poll(() => panel.getByTestId('cashier-due').textContent()).toContain('23.70');
    await panel.getByRole('radio', { name: 'Split' }).click();
    await panel.locator('input[name=entry]').fill('30');
    await panel.getByRole('button', { name: 'Complete Payment' }).click();
    await expect.poll(toastText).toContain('Line exceeds remaining due of');
    await panel.locator('input[name=entry]').fill('10');
    await panel.getByRole('button', { name: 'Complete Payment' }).click();
    await panel.getByTestId('cashier-partial').waitFor();
    await expect.poll(() => panel.getByTestId('cashier-due').textContent()).toContain('13.70');

    await panel.getByRole('radio', { name: 'Cash' }).click();
    await panel.locator('input[name=entry]').fill('50');
    expect(await panel.getByTestId('cashier-change-preview').textContent()).toContain('36.30');
    await panel.getByRole('button', { name: 'Complete Payment' }).click();
    await panel.getByTestId('cashier-paid').waitFor();
    expect(await panel.getByTestId('cashier-paid').textContent()).toContain('Order fully paid — ');
    expect(await panel.getByTestId('cashier-change').textContent()).toContain('36.30');
    expect(await panel.getByRole('button', { name: 'Print' }).count()).toBe(1);
    expect(await panel.getByRole('button', { name: 'WhatsApp' }).isDisabled()).toBe(true);
    expect(await panel.getByTestId('receipt').textContent()).toContain('Restaurant Receipt');
    expect(await panel.getByTestId('receipt').textContent()).toContain('Thank you for your visit!');
    expect(await one(
      `SELECT string_agg(method || ' ' || amount || ' ' || change_due, ', ' ORDER BY created_at) FROM payments WHERE order_id = $1`,
      [o.id])).toBe('split 10.0000 0.0000, cash 13.7000 36.3000');
    expect(await one(`SELECT status FROM orders WHERE id = $1`, [o.id])).toBe('completed');
    await panel.getByRole('button', { name: 'Done' }).click();
    // Paid in full, the order leaves the cashier's list.
    await expect.poll(() => rowOf(o.order_no).count()).toBe(0);
  });

  it('lists a held order and refunds one of its payments', async () => {
    const o = await dineIn();
    await db.query(`UPDATE orders SET status = 'held' WHERE id = $1`, [o.id]);
    expect((await api('POST', `/orders/${o.id}/payments`, { method: 'card', amount: 10 })).status).toBe(200);
    await page.goto(url('/pos/cashier'));
    await rowOf(o.order_no).click();
    const panel = page.getByTestId('cashier-order');
    await panel.getByRole('button', { name: 'Refund' }).click();
    const dialog = page.getByRole('dialog');
    expect(await dialog.locator('input[name=refund_amount]').inputValue()).toBe('10.00');
    await dialog.locator('input[name=refund_amount]').fill('4');
    await dialog.getByRole('button', { name: 'Refund' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await one(`SELECT amount || ' ' || reason FROM refunds WHERE order_id = $1`, [o.id])).toBe('4.0000 Refund');
    expect(await one(`SELECT status || ' ' || paid_amount FROM orders WHERE id = $1`, [o.id])).toBe('held 6.0000');
    await expect.poll(() => panel.getByTestId('cashier-due').textContent()).toContain('17.70');
  });

  it('reads right to left in Arabic', () => inArabic(db, async () => {
    const o = await dineIn();
    await page.goto(url('/pos/cashier'));
    await expect.poll(() => langDir(page)).toBe('ar rtl');
    await rowOf(o.order_no).click();
    const panel = page.getByTestId('cashier-order');
    await panel.getByRole('button', { name: 'إتمام الدفع' }).waitFor();
    expect(await panel.getByRole('radio', { name: 'نقداً' }).getAttribute('aria-checked')).toBe('true');
    expect(await page.getByRole('button', { name: 'طلب جديد' }).count()).toBe(1);
    expect(await panel.getByTestId('cashier-due').textContent()).toContain('23.70');
  }));
});

describe('order view', () => {
  it('discounts, voids a line, collects a payment and refunds it', async () => {
    await browser.context.clearCookies();
    await signIn(page, 'admin');
    const cola = await one(
      `INSERT INTO products (branch_id, name, price) SELECT id, $1, 10 FROM branches LIMIT 1 RETURNING id`,
      [`Cola ${mark}`],
    );
    const res = await api('POST', '/orders', {
      dining_option: 'dine_in', table_id: await newTable(),
      items: [{ product_id: product, quantity: 2 }, { product_id: cola, quantity: 1 }],
    });
    expect(res.status).toBe(201);
    const id = res.data.id!;
    await page.goto(url(`/orders/${id}`));
    await page.locator('[data-state=order]').waitFor();

    await page.locator('tr', { hasText: `Cola ${mark}` }).getByRole('button', { name: 'Void' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Void' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await one(`SELECT string_agg(status, ',' ORDER BY name) FROM order_items WHERE order_id = $1`, [id]))
      .toBe('voided,new');
    await expect.poll(() => page.getByTestId('card-total').textContent()).toContain('23.70');

    await page.getByRole('button', { name: 'Discount' }).click();
    let dialog = page.getByRole('dialog');
    await dialog.locator('select[name=discount_type]').selectOption('amount');
    await dialog.locator('input[name=value]').fill('5');
    await dialog.getByRole('button', { name: 'Apply Discount' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await one(`SELECT discount_total FROM orders WHERE id = $1`, [id])).toBe('5.0000');
    const total = await one(`SELECT to_char(total, 'FM990.00') FROM orders WHERE id = $1`, [id]);
    await expect.poll(() => page.getByTestId('card-due').textContent()).toContain(total);

    await page.getByRole('button', { name: 'Collect Payment' }).click();
    dialog = page.getByRole('dialog');
    expect(await dialog.locator('input[name=amount]').inputValue()).toBe(`${total}00`);
    await dialog.locator('input[name=amount_tendered]').fill('50');
    await dialog.getByRole('button', { name: 'Collect Payment' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await one(`SELECT status FROM orders WHERE id = $1`, [id])).toBe('completed');
    await expect.poll(() => page.getByRole('button', { name: 'Collect Payment' }).count()).toBe(0);
    // A completed order offers no void.
    expect(await page.getByRole('button', { name: 'Void' }).count()).toBe(0);

    await page.getByRole('button', { name: 'Refund' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Refund' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await one(`SELECT reason FROM refunds WHERE order_id = $1`, [id])).toBe('Refund requested');
    expect(await one(`SELECT status || ' ' || paid_amount FROM orders WHERE id = $1`, [id])).toBe('refunded 0.0000');
    await expect.poll(() => page.getByRole('button', { name: 'Refund' }).count()).toBe(0);
  });
});
