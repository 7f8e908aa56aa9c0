// Arabic screens in Arabic and English ones in English, on a few pages of the back office and the front
// of house: the server's codes as words, dates in the restaurant's date format with the screen's month
// names, timers in the screen's units, money apart from the words around it, and the server's messages
// with their details.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { Page } from 'playwright-core';
import { launch } from './browser';
import { apiAs, firstValue, langDir, signIn } from './pages';
import { server } from './server';

const url = (path: string) => server.base + path;
const mark = `Lg${Date.now().toString(36)}`;
const LRI = '\u2066';
const PDI = '\u2069';
const LRM = '\u200e';

let browser: Awaited<ReturnType<typeof launch>>;
let db: pg.Client;
let page: Page;
const one = (sql: string, params: unknown[] = []) => firstValue(db, sql, params);
const api = <T = { id: string; order_no: string }>(method: string, path: string, body?: unknown) =>
  apiAs<T>(browser.context, method, path, body);

// The restaurant's display settings; `steps` run with them and the settings go back to none after.
async function shownAs(general: { language: string; currency: string; date_format: string }, steps: () => Promise<void>) {
  await db.query(
    `INSERT INTO settings (branch_id, key, value) SELECT id, 'general_settings', $1::jsonb FROM branches LIMIT 1
     ON CONFLICT (branch_id, key) DO UPDATE SET value = EXCLUDED.value`, [JSON.stringify(general)]);
  try {
    await steps();
  } finally {
    await db.query(`DELETE FROM settings WHERE key = 'general_settings'`);
  }
}
const arabic = (steps: () => Promise<void>) =>
  shownAs({ language: 'العربية', currency: 'AED', date_format: 'DD Month YYYY' }, steps);
const english = (steps: () => Promise<void>) =>
  shownAs({ language: 'English', currency: 'USD', date_format: 'YYYY-MM-DD' }, steps);

const arMonths = ['يناير', 'فبراير', 'مارس', 'أبريل', 'مايو', 'يونيو', 'يوليو', 'أغسطس', 'سبتمبر', 'أكتوبر', 'نوفمبر', 'ديسمبر'];
// A stored time as the page shows its day: "16 ديسمبر 2025", or "2025-12-16" (the browser's zone is this one's).
async function dayOf(table: string, id: string, lang: 'ar' | 'en'): Promise<string> {
  const d = new Date(await one(`SELECT to_char(created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"') FROM ${table} WHERE id = $1`, [id]));
  const pad = (n: number) => String(n).padStart(2, '0');
  return lang === 'ar' ? `${d.getDate()} ${arMonths[d.getMonth()]} ${d.getFullYear()}`
    : `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// The cells of the table row that holds `text`.
const rowCells = (text: string) => page.locator('table tbody tr', { hasText: text }).first().locator('td').allTextContents();

let ingredient = '';
let kitchenOrder = { id: '', order_no: '' };

beforeAll(async () => {
  browser = await launch({ viewport: { width: 1440, height: 900 } });
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  page = await browser.context.newPage();
  await signIn(page, 'admin');

  // A receipt at 2.2 a unit and a waste of it, booked by the server, with their audit rows.
  const location = await one(`INSERT INTO inventory_locations (branch_id, name) SELECT id, $1 FROM branches LIMIT 1 RETURNING id`,
    [`Store ${mark}`]);
  ingredient = await one(`INSERT INTO ingredients (branch_id, name, unit) SELECT id, $1, 'kg' FROM branches LIMIT 1 RETURNING id`,
    [`Saffron ${mark}`]);
  expect((await api('POST', '/inventory/receive', { location_id: location, lines: [{ ingredient_id: ingredient, quantity: 5, unit_cost: 2.2 }] })).status)
    .toBeLessThan(300);
  expect((await api('POST', '/inventory/waste', { ingredient_id: ingredient, location_id: location, quantity: 1, reason: 'spoilage' })).status)
    .toBeLessThan(300);

  // A dine-in order opened without a name at a table: the server calls its customer "Walk-in".
  const station = await one(`INSERT INTO kitchen_stations (branch_id, name) SELECT id, $1 FROM branches LIMIT 1 RETURNING id`, [`Line ${mark}`]);
  const product = await one(`INSERT INTO products (branch_id, name, price, station_id) SELECT id, $1, 12.5, $2 FROM branches LIMIT 1 RETURNING id`,
    [`Tagine ${mark}`, station]);
  const table = await one(
    `WITH f AS (INSERT INTO floors (branch_id, name) SELECT id, $1 FROM branches LIMIT 1 RETURNING id),
          s AS (INSERT INTO sections (floor_id, name) SELECT id, 'Main' FROM f RETURNING id)
     INSERT INTO tables (section_id, name, status) SELECT id, $2, 'available' FROM s RETURNING id`, [`Floor ${mark}`, `T ${mark}`]);
  const created = await api('POST', '/orders', { dining_option: 'dine_in', table_id: table, guest_count: 2, items: [{ product_id: product, quantity: 1 }] });
  expect(created.status).toBe(201);
  kitchenOrder = created.data;
  expect(await one(`SELECT customer_name FROM orders WHERE id = $1`, [kitchenOrder.id])).toBe('Walk-in');
  expect((await api('POST', `/orders/${kitchenOrder.id}/fire`, {})).status).toBe(200);
  // Fired ten minutes ago, so its timer shows minutes and seconds.
  await db.query(`UPDATE kitchen_tickets SET fired_at = now() - interval '10 minutes' WHERE order_id = $1`, [kitchenOrder.id]);
});

afterAll(async () => {
  await db?.end();
  await browser?.close();
});

// The ingredient page's history rows of the receipt and the waste, found by the words given for them.
async function history(receipt: string, waste: string): Promise<{ receipt: string[]; waste: string[] }> {
  await page.goto(url(`/inventory/ingredients/${ingredient}`));
  await page.locator('table tbody tr', { hasText: waste }).first().waitFor();
  return { receipt: await rowCells(receipt), waste: await rowCells(waste) };
}
const receiptId = () => one(`SELECT id FROM stock_movements WHERE ingredient_id = $1 AND kind = 'receipt'`, [ingredient]);
const total = async (id: string) => Number(await one(`SELECT total FROM orders WHERE id = $1`, [id])).toFixed(2);

describe('an Arabic screen', () => {
  it('shows the stock ledger\'s codes as words, its dates with Arabic month names and its costs as money', () => arabic(async () => {
    const { receipt: r, waste: w } = await history('استلام مخزون', 'سجل الهدر');
    expect(await langDir(page)).toBe('ar rtl');
    // Kind, location, quantity, unit cost, reference, reason, by, when.
    expect([r[0], r[3], r[4], r[5]]).toEqual(['استلام', `${LRI}د.إ${LRM}\u00a02.20${PDI}`, 'استلام مخزون', 'مخزون مستلم']);
    expect([w[0], w[4], w[5]]).toEqual(['الهدر', 'سجل الهدر', 'تلف']);
    expect(r[7]).toMatch(new RegExp(`^${await dayOf('stock_movements', await receiptId(), 'ar')} \\d{1,2}:\\d\\d [صم]$`));
    // The stock value (4 left at 2.2) and the average cost beside it: money too.
    expect(await page.locator('dd').allTextContents()).toEqual(expect.arrayContaining(
      [`${LRI}د.إ${LRM}\u00a08.80${PDI}`, `${LRI}د.إ${LRM}\u00a02.20${PDI}`]));
  }));

  it('names the audit trail\'s actions and entities, and the approvals\' on the manager view', () => arabic(async () => {
    await page.goto(url('/audit-log'));
    await page.locator('[data-state=rows]').waitFor();
    expect(await rowCells('تسجيل هدر')).toContain('مكوّن');
    expect(await rowCells('استلام مخزون')).toContain('المخزون');
    // The filter offers the same words, and still sends the code.
    expect(await page.locator('select[name=action] option[value="settings.save"]').textContent()).toBe('حفظ الإعدادات');

    const requester = await one(`SELECT id FROM users WHERE username = 'chef'`);
    await db.query(
      `INSERT INTO approval_requests (branch_id, action, entity_type, entity_id, reason, requested_by)
       SELECT id, 'order.void', 'order', gen_random_uuid(), $1, $2 FROM branches LIMIT 1`, [`Dropped ${mark}`, requester]);
    await page.goto(url('/manager'));
    const approval = page.locator('[data-testid=approvals] li', { hasText: `Dropped ${mark}` });
    expect(await approval.locator('.approval-title').textContent()).toBe('إبطال طلب · طلب');
  }));

  it('shows the kitchen\'s timer in Arabic units and the walk-in guest in Arabic, and the server\'s refusal with its statuses', () =>
    arabic(async () => {
      await page.goto(url('/kitchen/kds'));
      const card = page.locator('[data-testid=ticket]', { hasText: `#${kitchenOrder.order_no}` });
      await card.waitFor();
      expect(await card.locator('header span').textContent()).toMatch(/^1\dد \d{1,2}ث$/);
      expect(await card.textContent()).toContain('زبون مباشر');
      expect(await card.textContent()).not.toContain('Walk-in');
      // Moved on behind the page's back: the server refuses the start, and says so in Arabic.
      await db.query(`UPDATE kitchen_tickets SET status = 'ready' WHERE order_id = $1`, [kitchenOrder.id]);
      await card.getByRole('button', { name: 'ابدأ' }).click();
      await expect.poll(() => page.locator('.toast .toast-message').allTextContents())
        .toContain('لا يمكن نقل التذكرة من جاهز إلى قيد التحضير');
      await db.query(`UPDATE kitchen_tickets SET status = 'new' WHERE order_id = $1`, [kitchenOrder.id]);

      await page.goto(url('/pos/cashier'));
      const row = page.locator('table tbody tr').filter({ has: page.getByText(`#${kitchenOrder.order_no}`, { exact: true }) });
      await row.waitFor();
      const cells = await row.locator('td').allTextContents();
      expect(cells).toContain('زبون مباشر');
      expect(cells.find((c) => / [صم]$/.test(c))).toMatch(new RegExp(`^${await dayOf('orders', kitchenOrder.id, 'ar')} \\d{1,2}:\\d\\d [صم]$`));
      expect(cells).toContain(`${LRI}د.إ${LRM}\u00a0${await total(kitchenOrder.id)}${PDI}`);
    }));

  it('reads the search\'s subtitles that the server writes: a price, a table\'s status and seats, the walk-in guest', () =>
    arabic(async () => {
      await page.goto(url('/dashboard'));
      await page.locator('.page-header h1').waitFor();
      const palette = page.locator('[data-testid=command-palette]');
      const subtitle = (title: string) => palette.locator('.palette-item', { hasText: title }).locator('.small');
      await page.keyboard.press('Control+k');
      await palette.waitFor();
      await page.keyboard.type(mark);
      await subtitle(`Tagine ${mark}`).waitFor();
      expect(await subtitle(`Tagine ${mark}`).textContent()).toBe(`${LRI}د.إ${LRM}\u00a012.50${PDI}`);
      const seats = await one(`SELECT capacity FROM tables WHERE name = $1`, [`T ${mark}`]);
      expect(await subtitle(`T ${mark}`).textContent()).toMatch(new RegExp(`^[^A-Za-z_]+ \\(${seats} مقاعد\\)$`));
      await page.keyboard.press('Escape');

      await page.keyboard.press('Control+k');
      await page.keyboard.type(kitchenOrder.order_no);
      const order = palette.locator('.palette-item').filter({ has: page.getByText(kitchenOrder.order_no, { exact: true }) });
      await order.waitFor();
      expect(await order.locator('.small').textContent()).toBe('زبون مباشر');
      await page.keyboard.press('Escape');
    }));
});

describe('an English screen', () => {
  it('keeps the same rows in English, with the chosen date format and the plain currency', () => english(async () => {
    const { receipt: r, waste: w } = await history('Stock receipt', 'Waste log');
    expect(await langDir(page)).toBe('en ltr');
    expect([r[0], r[3], r[4], r[5]]).toEqual(['Receipt', '$2.20', 'Stock receipt', 'Received stock']);
    expect([w[0], w[4], w[5]]).toEqual(['Waste', 'Waste log', 'Spoilage']);
    expect(r[7]).toMatch(new RegExp(`^${await dayOf('stock_movements', await receiptId(), 'en')} \\d{1,2}:\\d\\d [AP]M$`));

    await page.goto(url('/kitchen/kds'));
    const card = page.locator('[data-testid=ticket]', { hasText: `#${kitchenOrder.order_no}` });
    await card.waitFor();
    expect(await card.locator('header span').textContent()).toMatch(/^1\dm \d{1,2}s$/);
    expect(await card.textContent()).toContain('Walk-in');
  }));
});
