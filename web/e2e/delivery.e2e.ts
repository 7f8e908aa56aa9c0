// Delivery tasks in the browser, in English and once in Arabic: a ready delivery order assigned to a
// driver with its details taken from the order, then picked up, dispatched and delivered with the order
// following; another task cancelled after the confirmation, its order with it.
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { BrowserContext, Page } from 'playwright-core';
import { ar as shellAr } from '../src/i18n/ar';
import { ar as deliveryAr } from '../src/features/delivery/i18n';
import { freshPage, launch, screenshotDir, signIn } from './browser';
import { inArabic, langDir } from './pages';
import { server } from './server';

const url = (path: string) => server.base + path;
const tag = randomBytes(3).toString('hex');
const arabic: Record<string, string> = { ...shellAr, ...deliveryAr };

let browser: { context: BrowserContext; close: () => Promise<void> };
let db: pg.Client;
let page: Page;
let driver: string;
let driverName: string;

const FIRST_BRANCH = `(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)`;

beforeAll(async () => {
  browser = await launch();
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  driverName = `Sami Driver ${tag}`;
  driver = (await db.query(
    `INSERT INTO users (branch_id, username, display_name, password_hash)
     VALUES (${FIRST_BRANCH}, $1, $2, 'unused') RETURNING id`, [`driver-${tag}`, driverName])).rows[0].id;
  await db.query(`INSERT INTO employees (user_id, branch_id, job_title) VALUES ($1, ${FIRST_BRANCH}, 'Delivery DRIVER')`,
    [driver]);
  page = await freshPage(browser.context);
  await signIn(page, server.base, 'admin', server.adminPassword);
});
afterAll(async () => {
  await browser?.close();
  await db?.end();
});

// A delivery order the kitchen has finished, as the order flow left it.
async function readyOrder(orderNo: string, status = 'ready'): Promise<string> {
  const r = await db.query(
    `INSERT INTO orders (branch_id, order_no, dining_option, status, customer_name, customer_phone, delivery_address,
       delivery_notes, delivery_eta, total, paid_amount)
     VALUES (${FIRST_BRANCH}, $1, 'delivery', $2, 'Huda', '+971 4 555 0101', '12 Creek Rd', 'Leave at the gate',
       '2025-03-09 13:15:00+00', 18.5, 18.5) RETURNING id`, [orderNo, status]);
  return r.rows[0].id;
}

const row = (orderNo: string) => page.locator('tbody tr', { hasText: orderNo });
const state = async (orderNo: string) => (await db.query(
  `SELECT a.status, o.status AS order_status FROM delivery_assignments a JOIN orders o ON o.id = a.order_id
    WHERE o.order_no = $1`, [orderNo])).rows;

async function walkThrough(lang: 'en' | 'ar') {
  const L = (text: string) => (lang === 'ar' ? arabic[text] ?? text : text);
  const orderNo = `DLV-${lang}-${tag}`;
  const order = await readyOrder(orderNo);
  // Another task, to be cancelled: its order is paid and still being prepared.
  const otherNo = `DLV-${lang}-cancel-${tag}`;
  const other = await readyOrder(otherNo, 'preparing');
  await db.query(
    `INSERT INTO delivery_assignments (branch_id, order_id, driver_id, address) VALUES (${FIRST_BRANCH}, $1, $2, 'x')`,
    [other, driver]);

  await page.goto(url('/delivery/tasks'));
  await page.locator('[data-state=rows], [data-state=empty]').first().waitFor();
  await page.getByRole('button', { name: L('Assign Driver') }).click();
  const dialog = page.getByRole('dialog');
  await dialog.locator(`select[name=order_id] option[value="${order}"]`).waitFor({ state: 'attached' });
  await dialog.locator('select[name=order_id]').selectOption(order);
  // The order's own details fill the form.
  expect(await dialog.locator('input[name=address]').inputValue()).toBe('12 Creek Rd');
  expect(await dialog.locator('input[name=phone]').inputValue()).toBe('+971 4 555 0101');
  expect(await dialog.locator('textarea[name=notes]').inputValue()).toBe('Leave at the gate');
  await dialog.locator('select[name=driver_id]').selectOption(driver);
  await dialog.getByRole('button', { name: L('Save') }).click();
  await dialog.waitFor({ state: 'detached' });

  // The untouched ETA names the order's own instant; the ready order takes the driver.
  const stored = await db.query(
    `SELECT a.status, a.address, a.contact_phone, a.notes, a.eta = o.delivery_eta AS same_eta, o.status AS order_status,
            o.driver_id = a.driver_id AS driver_on_order
       FROM delivery_assignments a JOIN orders o ON o.id = a.order_id WHERE a.order_id = $1`, [order]);
  expect(stored.rows).toEqual([{ status: 'assigned', address: '12 Creek Rd', contact_phone: '+971 4 555 0101',
    notes: 'Leave at the gate', same_eta: true, order_status: 'ready_for_delivery', driver_on_order: true }]);
  await expect.poll(() => row(orderNo).textContent()).toContain(driverName);

  const steps: [string, string, string, string][] = [
    ['Mark Picked Up', 'picked_up', 'out_for_delivery', 'Picked Up'],
    ['Dispatch', 'out_for_delivery', 'out_for_delivery', 'Out For Delivery'],
    ['Mark Delivered', 'delivered', 'completed', 'Delivered'],
  ];
  for (const [button, status, orderStatus, label] of steps) {
    await row(orderNo).getByRole('button', { name: L(button) }).click();
    await expect.poll(() => state(orderNo)).toEqual([{ status, order_status: orderStatus }]);
    await page.locator('.toast', { hasText: `${orderNo} → ${L(label)}` }).first().waitFor();
    await expect.poll(() => row(orderNo).textContent()).toContain(L(label));
    if (status === 'picked_up') {
      // The pickup board shows it on the road.
      await page.goto(url('/kitchen/pickup-board'));
      await page.locator(`[data-testid=pickup-out] [data-order="${order}"]`).waitFor();
      await page.goto(url('/delivery/tasks'));
      await row(orderNo).waitFor();
    }
  }
  await expect.poll(() => row(orderNo).getByRole('button').count()).toBe(0);

  // Cancelling asks first, then cancels the order even though it is paid.
  await row(otherNo).getByRole('button', { name: L('Cancel'), exact: true }).click();
  const confirm = page.getByRole('dialog');
  await confirm.getByText(L('Its order is cancelled too, even when it is already paid.')).waitFor();
  expect(await state(otherNo)).toEqual([{ status: 'assigned', order_status: 'preparing' }]);
  await page.screenshot({ path: join(screenshotDir(server.screenshots), `delivery-${lang}.png`), fullPage: true });
  await confirm.getByRole('button', { name: L('Cancel Delivery') }).click();
  await confirm.waitFor({ state: 'detached' });
  await expect.poll(() => state(otherNo)).toEqual([{ status: 'cancelled', order_status: 'cancelled' }]);
  if (lang === 'ar') expect(await langDir(page)).toBe('ar rtl');
}

describe('delivery tasks page', () => {
  it('assigns a ready delivery order, then picks it up, dispatches and delivers it; cancels another', async () => {
    await walkThrough('en');
  });

  it('does the same in Arabic, right to left', async () => {
    await inArabic(db, () => walkThrough('ar'));
  });

  it('filters by driver and by lateness, and offers no "Unassigned" driver', async () => {
    const late = `DLV-late-${tag}`, onTime = `DLV-ontime-${tag}`;
    for (const [no, eta] of [[late, `now() - interval '10 minutes'`], [onTime, `now() + interval '1 hour'`]] as const) {
      const id = await readyOrder(no, 'preparing');
      await db.query(`INSERT INTO delivery_assignments (branch_id, order_id, driver_id, eta)
                      VALUES (${FIRST_BRANCH}, $1, $2, ${eta})`, [id, driver]);
    }
    await page.goto(url('/delivery/tasks'));
    await page.locator('[data-state=rows]').waitFor();
    const drivers = page.getByRole('combobox', { name: 'All drivers' });
    expect(await drivers.locator('option').allTextContents()).not.toContain('Unassigned');
    const asked = page.waitForRequest((r) => new URL(r.url()).searchParams.get('driver_id') === driver);
    await drivers.selectOption(driver);
    await asked;
    await expect.poll(() => row(onTime).count()).toBe(1);
    await page.getByRole('combobox', { name: 'All statuses' }).selectOption('delayed');
    await expect.poll(() => row(onTime).count()).toBe(0);
    expect(await row(late).count()).toBe(1);
  });
});
