// The waiter's handheld against the real server on a 390 × 844 touch screen: a whole round at a table
// (open for 2, two items one with options, send, a dessert after the send, a split payment, closing the
// table), corrections on the order page, a role without some codes, clocking in and out of the app,
// the loading states, and the pages in Arabic. Every page visited is checked for 44 px controls, no
// sideways scroll and its main landmark.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { BrowserContext, Page } from 'playwright-core';
import { join } from 'node:path';
import { launch, screenshotDir } from './browser';
import { apiAs, firstValue, inArabic, langDir, sidewaysScroll, signIn, smallControls, userWithCodes } from './pages';
import { server } from './server';

const url = (path: string) => server.base + path;
const mark = `Wt${Date.now().toString(36)}`;

let browser: { context: BrowserContext; close: () => Promise<void> };
let db: pg.Client;
let page: Page;
const ids: Record<string, string> = {};

const one = (sql: string, params: unknown[] = []) => firstValue(db, sql, params);

async function newTable(name: string): Promise<string> {
  return one(
    `INSERT INTO tables (section_id, name, capacity, status) VALUES ($1, $2, 4, 'available') RETURNING id`,
    [ids.section, name],
  );
}

// A user of a role of these codes, with an employee record.
async function waiterUser(name: string, codes: string[]): Promise<void> {
  await userWithCodes(db, name, codes);
  await db.query(
    `INSERT INTO employees (user_id, branch_id, job_title) SELECT id, branch_id, 'Waiter' FROM users WHERE username = $1`, [name]);
}

const toastText = () => page.locator('.toast-message').last().textContent();
const tap = (name: string | RegExp, exact = true) =>
  page.getByRole('button', { name, exact: typeof name === 'string' ? exact : undefined }).tap();

// One thumb: no sideways scroll, every visible control at least 44 by 44 pixels, and the page's content
// in its one main landmark.
async function checkHandheld(where: string) {
  const small = await smallControls(page);
  expect({ scroll: await sidewaysScroll(page), small, main: await page.getByRole('main').count() }, where)
    .toEqual({ scroll: 0, small: [], main: 1 });
  await page.screenshot({ path: join(screenshotDir(server.screenshots), `waiter-${where.replace(/\W+/g, '-')}.png`) });
}

beforeAll(async () => {
  browser = await launch({ phone: true });
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  ids.section = await one(
    `WITH f AS (INSERT INTO floors (branch_id, name) SELECT id, $1 FROM branches LIMIT 1 RETURNING id)
     INSERT INTO sections (floor_id, name) SELECT id, $2 FROM f RETURNING id`, [`Floor ${mark}`, `Patio ${mark}`]);
  ids.station = await one(
    `INSERT INTO kitchen_stations (branch_id, name) SELECT id, $1 FROM branches LIMIT 1 RETURNING id`, [`Line ${mark}`]);
  const product = (name: string, price: number) => one(
    `INSERT INTO products (branch_id, name, price, station_id) SELECT id, $1, $2, $3 FROM branches LIMIT 1 RETURNING id`,
    [name, price, ids.station]);
  ids.burger = await product(`Burger ${mark}`, 10);
  ids.cola = await product(`Cola ${mark}`, 3);
  ids.cake = await product(`Cake ${mark}`, 6);
  ids.wrap = await product(`Wrap ${mark}`, 8);
  const group = (name: string, required: boolean, min: number, max: number, type: string) => one(
    `INSERT INTO modifier_groups (branch_id, name, required, min_select, max_select, input_type)
     SELECT id, $1, $2, $3, $4, $5 FROM branches LIMIT 1 RETURNING id`, [name, required, min, max, type]);
  ids.size = await group(`Size ${mark}`, true, 1, 1, 'radio');
  ids.extras = await group(`Extras ${mark}`, false, 0, 2, 'checkbox');
  ids.sauce = await group(`Sauce ${mark}`, true, 1, 1, 'checkbox');
  const option = (g: string, name: string, delta: number, def = false, out = false) => one(
    `INSERT INTO modifier_options (group_id, name, price_delta, is_default, out_of_stock, sort_order)
     VALUES ($1, $2, $3, $4, $5, (SELECT count(*) FROM modifier_options WHERE group_id = $1)) RETURNING id`,
    [g, name, delta, def, out]);
  ids.regular = await option(ids.size, 'Regular', 0);
  ids.large = await option(ids.size, 'Large', 2);
  ids.cheese = await option(ids.extras, 'Cheese', 1, true);
  ids.bacon = await option(ids.extras, 'Bacon', 1.5, true, true);
  ids.bbq = await option(ids.sauce, 'BBQ', 0);
  await db.query(
    `INSERT INTO product_modifier_groups (product_id, group_id, sort_order) VALUES ($1, $2, 0), ($1, $3, 1), ($4, $5, 0)`,
    [ids.burger, ids.size, ids.extras, ids.wrap, ids.sauce]);

  await waiterUser(`waiter-${mark}`, ['restaurant.view', 'orders.view', 'orders.create', 'orders.edit', 'orders.fire',
    'payment.collect', 'products.view', 'comp.apply', 'order.void', 'employees.view', 'employees.edit']);
  await waiterUser(`trainee-${mark}`, ['restaurant.view', 'orders.view', 'orders.create', 'orders.edit', 'products.view',
    'employees.edit']);
  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await signIn(page, `waiter-${mark}`);
});

afterAll(async () => {
  await browser?.close();
  await db?.end();
});

// An order on a new table through the API, as the signed-in waiter.
async function tableWithOrder(items: unknown[]): Promise<{ table: string; order: string; name: string }> {
  const name = `T-${mark}-${Math.random().toString(36).slice(2, 6)}`;
  const table = await newTable(name);
  const res = await apiAs<{ id: string }>(browser.context, 'POST', '/orders',
    { dining_option: 'dine_in', table_id: table, guest_count: 2, items });
  expect(res.status).toBe(201);
  return { table, order: res.data.id, name };
}

async function chooseItem(name: string) {
  await page.getByLabel('Search menu').fill(name);
  await page.locator('[data-testid=menu-item]', { hasText: name }).tap();
  await page.getByRole('dialog').getByRole('button', { name: 'Add to Order' }).waitFor();
}

describe('a round at a table', () => {
  it('opens for 2, sends two items, sends a dessert after, pays split over cash and card and closes the table', async () => {
    const name = `T-${mark}-round`;
    const table = await newTable(name);
    await page.goto(url('/waiter/tables'));
    // The root page has no back chevron: history would lead into the back office.
    expect(await page.locator('.waiter-topbar').getByRole('button', { name: 'Back' }).count()).toBe(0);
    await page.getByLabel('Search tables').fill(name);
    await expect.poll(() => page.getByTestId('table-card').count()).toBe(1);
    await checkHandheld('tables');
    await page.getByTestId('table-card').tap();
    await page.waitForURL(url(`/waiter/table/${table}`));
    await page.getByRole('button', { name: 'Open Order' }).waitFor();
    await checkHandheld('table without an order');
    await tap('More guests');
    expect(await page.getByTestId('guests').textContent()).toBe('3 guests');
    await tap('Fewer guests');
    await tap('Open Order');
    await page.waitForURL(url(`/waiter/table/${table}/add-items`));
    expect(await one(`SELECT guest_count || ' ' || dining_option FROM orders WHERE table_id = $1`, [table])).toBe('2 dine_in');

    // The burger's sheet: the radio group starts with its first option, the in-stock default is
    // chosen, the out-of-stock one is not offered.
    await chooseItem(`Burger ${mark}`);
    const sheet = page.getByRole('dialog');
    expect(await sheet.getByRole('button', { name: 'Regular' }).getAttribute('aria-pressed')).toBe('true');
    expect(await sheet.getByRole('button', { name: /Cheese/ }).getAttribute('aria-pressed')).toBe('true');
    expect(await sheet.getByRole('button', { name: /Bacon/ }).count()).toBe(0);
    await sheet.getByRole('button', { name: /Large/ }).tap();
    expect(await sheet.getByTestId('sheet-total').textContent()).toContain('13.00');
    await checkHandheld('customisation sheet');
    await sheet.getByRole('button', { name: 'Add to Order' }).tap();
    await sheet.waitFor({ state: 'detached' });
    // The cart outlives a look back at the table.
    await tap('Back');
    await page.waitForURL(url(`/waiter/table/${table}`));
    await page.getByRole('link', { name: 'Add Items' }).tap();
    await expect.poll(() => page.getByTestId('cart-line').count()).toBe(1);
    // Two equal colas make one line of 2.
    for (let i = 0; i < 2; i++) {
      await chooseItem(`Cola ${mark}`);
      await page.getByRole('dialog').getByRole('button', { name: 'Add to Order' }).tap();
      await page.getByRole('dialog').waitFor({ state: 'detached' });
    }
    expect(await page.getByTestId('cart-line').count()).toBe(2);
    expect(await page.getByTestId('cart-summary').textContent()).toContain('3 · ');
    expect(await page.getByTestId('cart-summary').textContent()).toContain('19.00');
    await checkHandheld('add items');
    await page.getByTestId('checkout').tap();
    await page.waitForURL(url(`/waiter/table/${table}/order`));
    await expect.poll(() => page.getByTestId('order-line').count()).toBe(2);
    const order = await one(`SELECT id FROM orders WHERE table_id = $1`, [table]);
    const lines = await db.query(
      `SELECT p.name, i.quantity::int AS q, i.status FROM order_items i JOIN products p ON p.id = i.product_id
        WHERE i.order_id = $1 ORDER BY p.name`, [order]);
    expect(lines.rows).toEqual([
      { name: `Burger ${mark}`, q: 1, status: 'new' }, { name: `Cola ${mark}`, q: 2, status: 'new' }]);
    expect(await one(
      `SELECT string_agg(m->>'option', ',' ORDER BY m->>'option') FROM order_items i, jsonb_array_elements(i.modifiers) m
        WHERE i.order_id = $1`, [order])).toBe('Cheese,Large');
    await checkHandheld('order');

    await tap('Send to kitchen');
    await expect.poll(toastText).toBe('Sent to the kitchen');
    expect(await one(`SELECT status FROM orders WHERE id = $1`, [order])).toBe('in_kitchen');
    await expect.poll(() => page.getByRole('button', { name: 'Send to kitchen' }).count()).toBe(0);

    // A dessert after the send: Send shows again and fires only the new line.
    await page.getByRole('link', { name: 'Add Items' }).tap();
    await chooseItem(`Cake ${mark}`);
    await page.getByRole('dialog').getByRole('button', { name: 'Add to Order' }).tap();
    await page.getByTestId('checkout').tap();
    await page.waitForURL(url(`/waiter/table/${table}/order`));
    await tap('Send to kitchen');
    await expect.poll(() => one(
      `SELECT string_agg(status, ',' ORDER BY status) FROM order_items WHERE order_id = $1`, [order])).toBe('sent,sent,sent');

    await page.getByRole('link', { name: 'Pay' }).tap();
    await page.waitForURL(url(`/waiter/table/${table}/payment`));
    const total = await one(`SELECT total::numeric(18,2)::text FROM orders WHERE id = $1`, [order]);
    await expect.poll(() => page.getByTestId('due').textContent()).toContain(total);
    await tap('Split over two');
    await tap('Take Payment');
    await expect.poll(toastText).toBe('Set both payment amounts');
    await page.locator('input[name=first_amount]').fill('10');
    const rest = (Number(total) - 10).toFixed(2);
    expect(await page.getByTestId('second-amount').textContent()).toContain(rest);
    await checkHandheld('payment');
    await tap('Take Payment');
    await page.getByTestId('payment-complete').waitFor();
    expect(await page.getByTestId('paid-methods').textContent()).toBe('Cash + Card');
    expect(await page.getByTestId('paid-total').textContent()).toContain(total);
    const pays = await db.query(
      `SELECT method, amount::numeric(18,2)::text AS a FROM payments WHERE order_id = $1 ORDER BY created_at, method`, [order]);
    expect(pays.rows).toEqual([{ method: 'cash', a: '10.00' }, { method: 'card', a: rest }]);
    expect(await one(`SELECT status || ' ' || (paid_amount = total)::text FROM orders WHERE id = $1`, [order])).toBe('completed true');
    await tap('Done');
    await page.waitForURL(url('/waiter/tables'));

    await page.goto(url(`/waiter/table/${table}`));
    await tap('Close Table');
    await page.waitForURL(url('/waiter/tables'));
    expect(await one(`SELECT status FROM tables WHERE id = $1`, [table])).toBe('available');
  });
});

describe('the order page', () => {
  it('steps quantities, edits a line, comps and voids after a confirmation, holds and resumes', async () => {
    const { table, order, name } = await tableWithOrder([
      { product_id: ids.cola, quantity: 1 }, { product_id: ids.cake, quantity: 1, notes: 'birthday' }]);
    await page.goto(url(`/waiter/table/${table}/order`));
    await expect.poll(() => page.getByTestId('order-line').count()).toBe(2);
    const cola = page.getByTestId('order-line').filter({ hasText: `Cola ${mark}` });
    const cake = page.getByTestId('order-line').filter({ hasText: `Cake ${mark}` });
    const qty = (item: string) => one(
      `SELECT quantity::int FROM order_items WHERE order_id = $1 AND product_id = $2`, [order, item]);

    await cola.getByRole('button', { name: 'Increase quantity' }).tap();
    await expect.poll(() => qty(ids.cola)).toBe('2');
    await expect.poll(() => cola.getByTestId('line-qty').textContent()).toBe('2');
    await cola.getByRole('button', { name: 'Decrease quantity' }).tap();
    await expect.poll(() => qty(ids.cola)).toBe('1');
    await expect.poll(() => cola.getByTestId('line-qty').textContent()).toBe('1');
    // A step to 0 sends nothing (quantity 0 would remove the line, and the step up after would fail).
    await cola.getByRole('button', { name: 'Decrease quantity' }).tap();
    await cola.getByRole('button', { name: 'Increase quantity' }).tap();
    await expect.poll(() => qty(ids.cola)).toBe('2');
    await expect.poll(() => cola.getByTestId('line-qty').textContent()).toBe('2');
    await cola.getByRole('button', { name: 'Decrease quantity' }).tap();
    await expect.poll(() => qty(ids.cola)).toBe('1');
    // Stepping keeps the line's notes.
    await cake.getByRole('button', { name: 'Increase quantity' }).tap();
    await expect.poll(() => qty(ids.cake)).toBe('2');
    expect(await one(`SELECT notes FROM order_items WHERE order_id = $1 AND product_id = $2`, [order, ids.cake])).toBe('birthday');

    // Edit: the sheet as a page, changing quantity and notes of the line.
    await cake.getByRole('link', { name: 'Edit' }).tap();
    await page.waitForURL((u) => u.pathname === `/waiter/table/${table}/customize/${ids.cake}`);
    await page.getByRole('button', { name: 'Update Item' }).waitFor();
    expect(await page.getByTestId('sheet-qty').textContent()).toBe('2');
    expect(await page.locator('textarea[name=notes]').inputValue()).toBe('birthday');
    await checkHandheld('customize page');
    await tap('Increase quantity');
    await page.locator('textarea[name=notes]').fill('candles');
    await tap('Update Item');
    await page.waitForURL(url(`/waiter/table/${table}/order`));
    expect(await one(`SELECT quantity::int || ' ' || notes FROM order_items WHERE order_id = $1 AND product_id = $2`,
      [order, ids.cake])).toBe('3 candles');

    await cola.getByRole('button', { name: 'Comp' }).tap();
    await page.getByRole('dialog').getByRole('button', { name: 'Comp' }).tap();
    await expect.poll(toastText).toBe('Item comped');
    expect(await one(`SELECT is_comp::text FROM order_items WHERE order_id = $1 AND product_id = $2`, [order, ids.cola])).toBe('true');
    expect(await one(`SELECT after->>'reason' FROM audit_log WHERE action = 'comp.apply' AND entity_id = (
      SELECT id::text FROM order_items WHERE order_id = $1 AND product_id = $2)`, [order, ids.cola])).toBe('Comped by waiter');

    await cake.getByRole('button', { name: 'Void' }).tap();
    // Cancel first: nothing is sent.
    await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).tap();
    expect(await one(`SELECT status FROM order_items WHERE order_id = $1 AND product_id = $2`, [order, ids.cake])).toBe('new');
    await cake.getByRole('button', { name: 'Void' }).tap();
    await page.getByRole('dialog').getByRole('button', { name: 'Void' }).tap();
    await expect.poll(toastText).toBe('Item voided');
    expect(await one(`SELECT status || ' ' || void_reason FROM order_items WHERE order_id = $1 AND product_id = $2`,
      [order, ids.cake])).toBe('voided Waiter void');

    await tap('Hold');
    await expect.poll(() => one(`SELECT status FROM orders WHERE id = $1`, [order])).toBe('held');
    await tap('Resume');
    await expect.poll(() => one(`SELECT status FROM orders WHERE id = $1`, [order])).toBe('open');
    // The row changes before the answer reaches the page, whose toast would then come after the bill's.
    await expect.poll(toastText).toBe('Order resumed');
    await tap('Request Bill');
    await expect.poll(toastText).toBe(`Bill requested for table ${name}`);

    await page.getByRole('tab', { name: 'Details' }).tap();
    expect(await page.getByTestId('details').textContent()).toContain('Walk-in');
    await page.getByRole('tab', { name: 'History' }).tap();
    const history = await page.getByTestId('history').locator('li strong').allTextContents();
    expect(history.length).toBeGreaterThan(3);
    expect(history[0]).toBe('Order resumed');
  });

  it('stops an item whose required group is short, naming the group', async () => {
    const { table } = await tableWithOrder([{ product_id: ids.cola, quantity: 1 }]);
    await page.goto(url(`/waiter/table/${table}/add-items`));
    await chooseItem(`Wrap ${mark}`);
    await page.getByRole('dialog').getByRole('button', { name: 'Add to Order' }).tap();
    await expect.poll(toastText).toBe(`Please complete required selections: Sauce ${mark}`);
    expect(await page.getByTestId('cart-line').count()).toBe(0);
    await page.getByRole('dialog').getByRole('button', { name: 'BBQ' }).tap();
    await page.getByRole('dialog').getByRole('button', { name: 'Add to Order' }).tap();
    expect(await page.getByTestId('cart-line').count()).toBe(1);
  });

  it('adds one item from the customise page with its options', async () => {
    const { table, order } = await tableWithOrder([{ product_id: ids.cola, quantity: 1 }]);
    await page.goto(url(`/waiter/table/${table}/customize/${ids.burger}`));
    await page.getByRole('button', { name: 'Add to Order' }).waitFor();
    await checkHandheld('customize page, adding');
    await page.getByRole('button', { name: /Large/ }).tap();
    await tap('Increase quantity');
    await tap('Add to Order');
    await page.waitForURL(url(`/waiter/table/${table}/order`));
    expect(await one(
      `SELECT quantity::int || ' ' || (SELECT string_agg(m->>'option', ',' ORDER BY m->>'option') FROM jsonb_array_elements(modifiers) m)
         FROM order_items WHERE order_id = $1 AND product_id = $2`, [order, ids.burger])).toBe('2 Cheese,Large');
  });

  it('shows "No open order on this table" where a table has none', async () => {
    const table = await newTable(`T-${mark}-empty`);
    for (const path of ['order', 'payment', `customize/${ids.cola}`]) {
      await page.goto(url(`/waiter/table/${table}/${path}`));
      await page.getByTestId('no-order').waitFor();
      expect(await page.getByTestId('no-order').textContent()).toBe(
        path === 'payment' ? 'No open order to pay' : 'No open order on this table');
    }
  });
});

describe('the payment', () => {
  it('refuses a short cash tender, and retries only the leg that failed under its own key', async () => {
    const { table, order } = await tableWithOrder([{ product_id: ids.cake, quantity: 2 }]);
    await page.goto(url(`/waiter/table/${table}/payment`));
    await page.getByTestId('due').waitFor();
    await page.locator('input[name=amount_tendered]').fill('5');
    await tap('Take Payment');
    await expect.poll(toastText).toBe('Amount tendered is below the amount');

    // The card capture fails in the database (a real failure of the server's insert).
    await db.query(`CREATE FUNCTION refuse_card() RETURNS trigger LANGUAGE plpgsql AS $$
      BEGIN IF NEW.method = 'card' AND NEW.order_id = '${order}' THEN RAISE EXCEPTION 'card refused'; END IF; RETURN NEW; END $$`);
    await db.query(`CREATE TRIGGER refuse_card BEFORE INSERT ON payments FOR EACH ROW EXECUTE FUNCTION refuse_card()`);
    try {
      await tap('Split over two');
      await page.locator('input[name=first_amount]').fill('4');
      await tap('Take Payment');
      const plan = page.getByTestId('payment-plan');
      await plan.waitFor();
      expect(await plan.locator('li').allTextContents()).toEqual([
        expect.stringMatching(/^Cash \$4\.00\s*taken$/), expect.stringMatching(/^Card \$.*not taken yet$/)]);
    } finally {
      await db.query(`DROP TRIGGER refuse_card ON payments; DROP FUNCTION refuse_card()`);
    }
    await tap('Try again');
    await page.getByTestId('payment-complete').waitFor();
    const pays = await db.query(`SELECT method, amount::numeric(18,2)::text AS a FROM payments WHERE order_id = $1 ORDER BY created_at`, [order]);
    const total = Number(await one(`SELECT total FROM orders WHERE id = $1`, [order]));
    expect(pays.rows).toEqual([{ method: 'cash', a: '4.00' }, { method: 'card', a: (total - 4).toFixed(2) }]);
  });
});

describe('a bill split in cents', () => {
  // 20.01 dine-in is 23.71 with the seeded service charge and tax: half of it is no sum of money.
  it('takes half of 23.71 as 11.86 and leaves 11.85, at every width and in both languages', async () => {
    const odd = await one(
      `INSERT INTO products (branch_id, name, price, station_id) SELECT id, $1, 20.01, $2 FROM branches LIMIT 1 RETURNING id`,
      [`Platter ${mark}`, ids.station]);
    const widths = [390, 1024, 1440];
    try {
      for (const arabic of [false, true]) {
        for (const width of widths) {
          const { table, order } = await tableWithOrder([{ product_id: odd, quantity: 1 }]);
          const round = async () => {
            await page.setViewportSize({ width, height: 844 });
            await page.goto(url(`/waiter/table/${table}/payment`));
            await expect.poll(() => page.getByTestId('due').textContent()).toContain('23.71');
            await tap(arabic ? 'تقسيم على طريقتين' : 'Split over two');
            await page.locator('input[name=first_amount]').fill('11.855');
            await expect.poll(() => page.getByTestId('second-amount').textContent()).toContain('11.85');
            await checkHandheld(`split in cents ${arabic ? 'ar' : 'en'} ${width}`);
            await tap(arabic ? 'استلام الدفع' : 'Take Payment');
            await page.getByTestId('payment-complete').waitFor();
          };
          await (arabic ? inArabic(db, round) : round());
          const pays = await db.query(
            `SELECT method, amount::text AS a FROM payments WHERE order_id = $1 ORDER BY created_at`, [order]);
          expect(pays.rows, `${arabic ? 'ar' : 'en'} ${width}`).toEqual(
            [{ method: 'cash', a: '11.8600' }, { method: 'card', a: '11.8500' }]);
          expect(await one(`SELECT status || ' ' || paid_amount FROM orders WHERE id = $1`, [order])).toBe('completed 23.7100');
        }
      }
    } finally {
      await page.setViewportSize({ width: 390, height: 844 });
    }
  }, 240_000);
});

describe('the orders list and a table with an order', () => {
  it('opens a listed order on its table, shows the table\'s order and marks the table dirty', async () => {
    const { table, order } = await tableWithOrder([{ product_id: ids.cola, quantity: 2 }]);
    const no = await one(`SELECT order_no FROM orders WHERE id = $1`, [order]);
    await page.goto(url('/waiter/orders'));
    const card = page.getByTestId('order-card').filter({ has: page.getByText(`#${no}`, { exact: true }) });
    await card.waitFor();
    await checkHandheld('orders');
    await card.tap();
    await page.waitForURL(url(`/waiter/table/${table}/order`));

    await page.goto(url(`/waiter/table/${table}`));
    const current = page.getByTestId('current-order');
    await current.waitFor();
    const total = await one(`SELECT total::numeric(18,2)::text FROM orders WHERE id = $1`, [order]);
    expect(await current.getByTestId('order-total').textContent()).toContain(total);
    expect(await current.getByRole('link', { name: 'View Order' }).count()).toBe(1);
    await checkHandheld('table with an order');
    await tap('Mark Dirty');
    await expect.poll(() => one(`SELECT status FROM tables WHERE id = $1`, [table])).toBe('cleaning');
    await expect.poll(() => page.locator('.w-card-head .badge').first().textContent()).toBe('Cleaning');
  });
});

describe('More', () => {
  it('clocks the signed-in waiter in through their own employee record, then logs out', async () => {
    await page.goto(url('/waiter/more'));
    // The page's module loads after the document: its content first, then the check.
    await page.getByRole('button', { name: 'Clock In', exact: true }).waitFor();
    await checkHandheld('more');
    await tap('Clock In');
    await expect.poll(toastText).toBe('Clocked in — shift started');
    expect(await one(
      `SELECT s.status || ' ' || s.opening_float::numeric(18,2) FROM shifts s JOIN employees e ON e.id = s.employee_id
         JOIN users u ON u.id = e.user_id WHERE u.username = $1`, [`waiter-${mark}`])).toBe('open 0.00');
    expect(await page.getByTestId('about').textContent()).toContain('Mirevo · v1');

    await tap('Log Out');
    expect(await page.getByRole('dialog').textContent()).toContain('Are you sure you want to log out?');
    // /login loads as a new document, not a route change within the app.
    const load = page.waitForRequest((r) => r.isNavigationRequest() && r.url() === url('/login'));
    await page.getByRole('dialog').getByRole('button', { name: 'Log Out' }).tap();
    await load;
    await page.waitForLoadState('load');
    await page.locator('input[name=username]').waitFor();
    expect((await apiAs(browser.context, 'GET', '/auth/me')).status).toBe(401);
    await signIn(page, `waiter-${mark}`);
  });
});

describe('a role without some codes', () => {
  it('sees Comp, Void and Send disabled with the reason, and a clock-in refusal as an error', async () => {
    const { table } = await tableWithOrder([{ product_id: ids.cola, quantity: 1 }]);
    const other = await launch({ phone: true });
    const p = await other.context.newPage();
    try {
      await signIn(p, `trainee-${mark}`);
      await p.goto(url(`/waiter/table/${table}/order`));
      const line = p.getByTestId('order-line').first();
      await line.waitFor();
      expect(await line.getByRole('button', { name: 'Comp' }).isDisabled()).toBe(true);
      expect(await line.getByRole('button', { name: 'Void' }).isDisabled()).toBe(true);
      expect(await p.getByTestId('refused').textContent()).toBe('Your role does not allow: Comp, Void');
      const send = p.getByRole('button', { name: 'Send to kitchen' });
      expect(await send.isDisabled()).toBe(true);
      const reason = await send.getAttribute('aria-describedby');
      expect(await p.locator(`[id="${reason}"]`).textContent()).toBe('Your role does not allow this');

      // Without employees.view the own record cannot be found: the server's refusal, never success.
      await p.goto(url('/waiter/more'));
      await p.getByRole('button', { name: 'Clock In' }).tap();
      await expect.poll(() => p.locator('.toast-message').last().textContent()).not.toBe('');
      const text = await p.locator('.toast-message').last().textContent();
      expect(text).not.toBe('Clocked in — shift started');
      expect(await p.locator('.toast-error').count()).toBeGreaterThan(0);
      expect(await one(
        `SELECT count(*)::int FROM shifts s JOIN employees e ON e.id = s.employee_id JOIN users u ON u.id = e.user_id
          WHERE u.username = $1`, [`trainee-${mark}`])).toBe('0');
    } finally {
      await other.close();
    }
  });
});

describe('loading', () => {
  it('says what it is loading', async () => {
    const { order } = await tableWithOrder([{ product_id: ids.cola, quantity: 1 }]);
    const table = await one(`SELECT table_id FROM orders WHERE id = $1`, [order]);
    const cases: [string, (u: URL) => boolean, string][] = [
      ['/waiter/tables', (u) => u.pathname === '/api/v1/restaurant/tables', 'Loading tables'],
      [`/waiter/table/${table}`, (u) => u.pathname === `/api/v1/restaurant/tables/${table}`, 'Loading the table'],
      [`/waiter/table/${table}/order`, (u) => u.pathname === `/api/v1/orders/${order}`, 'Loading the order'],
      ['/waiter/orders', (u) => u.pathname === '/api/v1/orders', 'Loading orders'],
      ['/waiter/notifications', (u) => u.pathname === '/api/v1/notifications', 'Loading notifications'],
    ];
    for (const [path, read, text] of cases) {
      // The read waits until the text has been seen; then the real server answers it.
      let release = () => {};
      const seen = new Promise<void>((r) => (release = r));
      const hold = async (route: import('playwright-core').Route) => {
        await seen;
        await route.continue();
      };
      await page.route(read, hold);
      try {
        await page.goto(url(path));
        await expect.poll(() => page.getByRole('main').getByRole('status').textContent(), { message: path }).toBe(text);
      } finally {
        release();
        await page.unroute(read, hold);
      }
      await page.locator('main [data-state=loading]').waitFor({ state: 'detached' });
    }
  });
});

describe('in Arabic', () => {
  it('mirrors the handheld right to left with its Arabic texts', async () => {
    const { table } = await tableWithOrder([{ product_id: ids.burger, quantity: 1,
      modifiers: [{ group_id: ids.size, option_id: ids.regular }] }]);
    await inArabic(db, async () => {
      await page.goto(url('/waiter/tables'));
      await page.getByTestId('table-card').first().waitFor();
      expect(await langDir(page)).toBe('ar rtl');
      expect(await page.locator('.waiter-nav').textContent()).toContain('الطاولات');
      expect(await page.getByPlaceholder('ابحث في الطاولات').count()).toBe(1);
      await checkHandheld('tables in Arabic');
      await page.goto(url(`/waiter/table/${table}/order`));
      await page.getByTestId('order-line').first().waitFor();
      expect(await page.getByRole('button', { name: 'طلب الفاتورة' }).count()).toBe(1);
      // The back chevron sits on the right and points right.
      const [back, title] = await Promise.all([
        page.locator('.waiter-topbar .icon-button').boundingBox(), page.locator('.waiter-topbar h1').boundingBox()]);
      expect(back!.x).toBeGreaterThan(title!.x);
      expect(await page.locator('.waiter-topbar svg').evaluate((el) => getComputedStyle(el).transform)).not.toBe('none');
      await checkHandheld('order in Arabic');
    });
  });
});
