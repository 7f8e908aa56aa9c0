// The dashboards and the report pages, driven in the real browser against the real server. Rows are this
// file's own: the reports read May 2011, a month no other file trades in; the dashboards, which count all
// time, are compared with the server's own answer or with what this file adds.
import { readFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { BrowserContext, Page } from 'playwright-core';
import { freshPage as openPage, launch, screenshotDir, signIn as signInAs } from './browser';
import { inArabic, langDir } from './pages';
import { server } from './server';

const url = (path: string) => server.base + path;
const tag = randomBytes(3).toString('hex');
const BRANCH = '(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)';
const MAY = { from: '2011-05-01', to: '2011-05-31' };

let browser: { context: BrowserContext; close: () => Promise<void> };
let db: pg.Client;

beforeAll(async () => {
  browser = await launch();
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
});
afterAll(async () => {
  await browser?.close();
  await db?.end();
});

const freshPage = () => openPage(browser.context);
const shot = (page: Page, name: string) =>
  page.screenshot({ path: join(screenshotDir(server.screenshots), name), fullPage: true });
const signIn = (page: Page, username: string) => signInAs(page, server.base, username, server.adminPassword);
const one = async (sql: string, params: unknown[] = []) => (await db.query(sql, params)).rows[0];
const toasts = (page: Page) => page.locator('.toast-message').allTextContents();
const card = (page: Page, testId: string, label: string) =>
  page.locator(`[data-testid=${testId}] .kpi`, { hasText: label }).locator('.kpi-value').textContent();

// A user sharing the admin's password, with the named roles.
async function userWith(username: string, display: string, roles: string[]): Promise<string> {
  const u = await one(
    `INSERT INTO users (branch_id, username, display_name, password_hash)
     SELECT branch_id, $1, $2, password_hash FROM users WHERE username = 'admin' RETURNING id`, [username, display]);
  await db.query(
    `INSERT INTO user_roles (user_id, role_id) SELECT $1, id FROM roles WHERE name = ANY($2)`, [u.id, roles]);
  return u.id as string;
}

async function order(createdAt: string, total: string, opts: { server?: string; status?: string; tax?: string } = {}) {
  const o = await one(
    `INSERT INTO orders (branch_id, order_no, dining_option, status, server_id, total, tax_total, created_at)
     VALUES (${BRANCH}, $1, 'dine_in', $2, $3, $4, $5, $6) RETURNING id, order_no`,
    [`E2E-${tag}-${randomBytes(3).toString('hex')}`, opts.status ?? 'completed', opts.server ?? null, total,
      opts.tax ?? '0', createdAt]);
  return o as { id: string; order_no: string };
}

// What the server sends for the report's CSV, byte for byte.
async function serverCSV(page: Page, path: string): Promise<Buffer> {
  const res = await page.request.get(url(`/api/v1${path}?from=${MAY.from}&to=${MAY.to}&format=csv`));
  expect(res.status()).toBe(200);
  return res.body();
}

async function setMay(page: Page) {
  await page.fill('input[name=from]', MAY.from);
  await page.fill('input[name=to]', MAY.to);
}

describe('report pages', () => {
  let page: Page;
  const server1 = `Rania ${tag}`;

  beforeAll(async () => {
    const rania = await userWith(`rania_${tag}`, server1, ['waiter']);
    // Three orders of 0.10, 0.20 and 0.30 on one day, and one of 1234.5 on another.
    for (const total of ['0.10', '0.20', '0.30']) await order('2011-05-10 12:00+00', total, { server: rania });
    await order('2011-05-11 12:00+00', '1234.5', { server: rania, tax: '34.5' });
    const supplier = await one(`INSERT INTO suppliers (branch_id, name) VALUES (${BRANCH}, $1) RETURNING id`,
      [`Farms, ${tag}`]);
    await db.query(
      `INSERT INTO supplier_invoices (branch_id, internal_no, supplier_id, status, issue_date, total, paid_amount)
       VALUES (${BRANCH}, $1, $2, 'posted', '2011-05-12', 80, 30)`, [`INV-${tag}`, supplier.id]);
    const ingredient = await one(
      `INSERT INTO ingredients (branch_id, name, unit) VALUES (${BRANCH}, $1, 'kg') RETURNING id`, [`Basil ${tag}`]);
    const location = await one(
      `INSERT INTO inventory_locations (branch_id, name) VALUES (${BRANCH}, $1) RETURNING id`, [`Shelf ${tag}`]);
    await db.query(
      `INSERT INTO stock_movements (branch_id, ingredient_id, location_id, kind, quantity, unit_cost, created_at)
       VALUES (${BRANCH}, $1, $2, 'issue', -2.5, 4, '2011-05-10 12:00+00')`, [ingredient.id, location.id]);
    page = await freshPage();
    await signIn(page, 'admin');
  });
  afterAll(() => page?.close());

  it('opens on the last 365 days in UTC dates and refetches when a date changes', async () => {
    await page.goto(url('/reports/sales'));
    await page.locator('[data-testid=report-cards]').waitFor();
    const day = (back: number) => new Date(Date.now() - back * 86_400_000).toISOString().slice(0, 10);
    expect(await page.inputValue('input[name=to]')).toBe(day(0));
    expect(await page.inputValue('input[name=from]')).toBe(day(365));

    await setMay(page);
    // The exact sum of 0.10, 0.20 and 0.30 beside 1234.5.
    await expect.poll(() => card(page, 'report-cards', 'Total Sales')).toBe('$1,235.10');
    expect(await card(page, 'report-cards', 'Net Sales')).toBe('$1,200.60');
    expect(await page.locator('[data-testid=daily] tbody tr').allInnerTexts()).toEqual([
      expect.stringMatching(/^05\/10\/2011\s+3\s+\$0\.60\s+\$0\.20\s+\$0\.00\s+\$0\.60\s+\$0\.60$/),
      expect.stringMatching(/^05\/11\/2011\s+1\s+\$1,234\.50\s+\$1,234\.50\s+\$0\.00\s+\$1,200\.00\s+\$1,200\.00$/),
    ]);
    // The chart module loads and draws.
    await page.locator('[data-testid=daily-chart] .chart-line').first().waitFor();
    await shot(page, 'sales-report.png');
  });

  it('saves the server\'s bytes as the download of each export', async () => {
    const exports = [
      { path: '/reports/sales', file: 'sales-report.csv', holds: '2011-05-10,0.6,3,0.6,0.6' },
      { path: '/reports/purchases', file: 'purchases-report.csv', holds: `INV-${tag},"Farms, ${tag}",posted,80.0000,50.0000` },
      { path: '/reports/employee-performance', file: 'employee-performance-report.csv', holds: `${server1},Waiter,4,1235.1,0` },
    ];
    for (const e of exports) {
      await page.goto(url(e.path));
      await page.locator('[data-testid=report-cards]').waitFor();
      await setMay(page);
      await page.locator('[aria-busy=false] [data-testid=report-cards]').waitFor();
      const [download] = await Promise.all([
        page.waitForEvent('download'),
        page.getByRole('button', { name: 'Export CSV' }).click(),
      ]);
      expect(download.suggestedFilename()).toBe(e.file);
      const saved = readFileSync((await download.path())!);
      const sent = await serverCSV(page, e.path);
      expect(saved.equals(sent), `${e.file}:\n${saved.toString()}\n${sent.toString()}`).toBe(true);
      expect(sent.subarray(0, 3).toString('hex')).toBe('efbbbf');
      expect(sent.toString('utf8')).toContain(`\n${e.holds}\n`);
    }
  });

  it('shows the inventory report without an export', async () => {
    await page.goto(url('/reports/inventory-waste'));
    await page.locator('[data-testid=report-cards]').waitFor();
    const day = (back: number) => new Date(Date.now() - back * 86_400_000).toISOString().slice(0, 10);
    expect(await page.inputValue('input[name=from]')).toBe(day(90));
    expect(await page.getByRole('button', { name: 'Export CSV' }).count()).toBe(0);
    await setMay(page);
    await expect.poll(() => page.locator('[data-testid=top-usage] tbody tr').allInnerTexts())
      .toEqual([expect.stringMatching(new RegExp(`^Basil ${tag}\\s+2\\.5$`))]);
    expect(await card(page, 'report-cards', 'Total Usage')).toBe('$10.00');
    // Every ingredient is a row, this one without a balance at on hand 0.
    expect(await page.locator('[data-testid=ingredient-rows] tbody tr', { hasText: `Basil ${tag}` }).innerText())
      .toMatch(/^Basil \w+\s+0\s+2\.5\s+0\s+0$/);
  });

  it('reads right to left in Arabic', async () => {
    await inArabic(db, async () => {
      await page.goto(url('/reports/employee-performance'));
      await page.locator('[data-testid=report-cards]').waitFor();
      expect(await langDir(page)).toBe('ar rtl');
      expect(await page.locator('h1').textContent()).not.toBe('Employee Performance Report');
      expect(await page.locator('[data-testid=report-cards] .kpi-label').first().textContent()).toBe('إجمالي المبيعات');
      expect(await page.getByRole('button', { name: 'تصدير CSV' }).count()).toBe(1);
      await setMay(page);
      await expect.poll(() => page.locator('[data-testid=employees] tbody tr', { hasText: server1 }).innerText())
        .toContain('نادل');
      await shot(page, 'employee-performance-rtl.png');
    });
  });
});

describe('dashboards', () => {
  let page: Page;
  let ingredientId: string;

  beforeAll(async () => {
    // Far below any reorder point, so it leads the low-stock list.
    const ingredient = await one(
      `INSERT INTO ingredients (branch_id, name, unit, reorder_point) VALUES (${BRANCH}, $1, 'kg', 5) RETURNING id`,
      [`Saffron ${tag}`]);
    ingredientId = ingredient.id;
    const location = await one(
      `INSERT INTO inventory_locations (branch_id, name) VALUES (${BRANCH}, $1) RETURNING id`, [`Vault ${tag}`]);
    await db.query(`INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ($1, $2, -99999)`,
      [ingredient.id, location.id]);
    page = await freshPage();
    await signIn(page, 'admin');
  });
  afterAll(() => page?.close());

  it('shows the overview as the server counts it, with links, and refetches on an order event', async () => {
    await page.goto(url('/dashboard'));
    await page.locator('[data-testid=dashboard-cards]').waitFor();
    const answer = await (await page.request.get(url('/api/v1/dashboard'))).json();
    const orders = answer.data.kpis.orders as number;
    expect(await card(page, 'dashboard-cards', 'Orders')).toBe(orders.toLocaleString('en-US'));
    expect(await page.locator('[data-testid=dashboard-cards] .kpi').count()).toBe(6);
    await page.locator('[data-testid=daily-chart] .chart-line').first().waitFor();

    const low = page.locator('[data-testid=low-stock] tbody tr').first().getByRole('link');
    expect(await low.textContent()).toBe(`Saffron ${tag}`);
    expect(await low.getAttribute('href')).toBe(`/inventory/ingredients/${ingredientId}`);
    expect(await page.getByRole('link', { name: 'View all' }).getAttribute('href')).toBe('/orders');

    // A new order and its event: the page reads the overview again.
    const fresh = await order(new Date().toISOString(), '12.5');
    await db.query(`INSERT INTO outbox_events (topic, aggregate_id, payload) VALUES ('order.created', $1, '{}')`, [fresh.id]);
    await expect.poll(() => card(page, 'dashboard-cards', 'Orders'), { timeout: 15_000 })
      .toBe((orders + 1).toLocaleString('en-US'));
    const newest = page.locator('[data-testid=recent-orders] tbody tr').first().getByRole('link');
    expect(await newest.textContent()).toBe(fresh.order_no);
    expect(await newest.getAttribute('href')).toBe(`/orders/${fresh.id}`);
    await shot(page, 'dashboard.png');
  });

  it('draws its figures before the chart module arrives, then the charts, with values on a touch', async () => {
    await order(new Date().toISOString(), '7.25');  // a day to draw
    const held = await freshPage();
    try {
      await signIn(held, 'admin');
      let release!: () => void;
      const arrived = new Promise<void>((resolve) => { release = resolve; });
      let asked = false;
      await held.route(/\/assets\/charts-[\w-]{8}\.js$/, async (route) => {
        asked = true;
        await arrived;
        await route.continue();
      });
      await held.goto(url('/dashboard'));
      await held.locator('[data-testid=dashboard-cards] .kpi-value').first().waitFor();
      await expect.poll(() => asked).toBe(true);
      // The cards, the tables and a placeholder of the chart's own height while its module is held back.
      expect(await held.locator('[data-testid=dashboard-cards] .kpi').count()).toBe(6);
      await held.locator('[data-testid=daily-chart] .chart-loading').waitFor();
      expect(await held.locator('.chart-surface').count()).toBe(0);
      release();
      const chart = held.locator('[data-testid=daily-chart] .chart');
      await chart.locator('.chart-line').first().waitFor();
      expect(await chart.locator('.chart-legend li').allTextContents()).toEqual(['Sales', 'Orders']);
      // A touch on the plot shows the day's figures.
      const box = (await chart.locator('.chart-surface').boundingBox())!;
      await held.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      const tip = await chart.locator('.chart-tooltip').innerText();
      expect(tip).toMatch(/Sales: \$[\d,]+\.\d\d/);
      expect(tip).toMatch(/Orders: \d+/);
    } finally {
      await held.close();
    }
  });

  it('decides another user\'s request and shows the refusal of one\'s own', async () => {
    const clerk = await userWith(`clerk_${tag}`, `Clerk ${tag}`, ['cashier']);
    const request = (by: string, reason: string | null) => one(
      `INSERT INTO approval_requests (branch_id, action, entity_type, entity_id, payload, reason, requested_by)
       VALUES (${BRANCH}, 'order.void', 'order', gen_random_uuid(), '{"tag": "${tag}"}', $1, $2) RETURNING id`,
      [reason, by]).then((r) => r.id as string);
    const theirs = await request(clerk, `Spilled ${tag}`);
    const admin = (await one(`SELECT id FROM users WHERE username = 'admin'`)).id as string;
    const mine = await request(admin, null);

    await page.goto(url('/manager'));
    await page.locator('[data-testid=manager-cards]').waitFor();
    const row = (id: string) => page.locator(`[data-testid=approvals] li[data-id="${id}"]`);
    expect(await row(theirs).innerText()).toContain(`Spilled ${tag}`);
    expect(await row(theirs).innerText()).toContain(`Requested by Clerk ${tag}`);
    expect(await row(mine).innerText()).toContain('No reason provided');

    await row(theirs).getByRole('button', { name: 'Approve' }).click();
    await row(theirs).waitFor({ state: 'detached' });
    expect(await toasts(page)).toContain('Request approved');
    expect((await one(`SELECT status, decided_by FROM approval_requests WHERE id = $1`, [theirs])))
      .toEqual({ status: 'approved', decided_by: admin });

    await row(mine).getByRole('button', { name: 'Reject' }).click();
    await expect.poll(() => toasts(page)).toContain('You cannot approve your own request');
    expect(await row(mine).count()).toBe(1);
    await shot(page, 'manager.png');
    expect((await one(`SELECT status FROM approval_requests WHERE id = $1`, [mine])).status).toBe('pending');
  });

  it('offers no decision to a user who may only view', async () => {
    await db.query(`INSERT INTO roles (name, display_name) VALUES ($1, $1)`, [`viewer_${tag}`]);
    await db.query(
      `INSERT INTO role_permissions (role_id, permission_id) SELECT r.id, p.id FROM roles r, permissions p
       WHERE r.name = $1 AND p.code IN ('dashboard.view', 'approvals.view')`, [`viewer_${tag}`]);
    await userWith(`viewer_${tag}`, `Viewer ${tag}`, [`viewer_${tag}`]);
    const viewer = await freshPage();
    try {
      await signIn(viewer, `viewer_${tag}`);
      await viewer.goto(url('/manager'));
      await viewer.locator('[data-testid=approvals] li').first().waitFor();
      expect(await viewer.locator('[data-testid=approvals] button').count()).toBe(0);
    } finally {
      await viewer.close();
    }
  });

  it('reads right to left in Arabic', async () => {
    await inArabic(db, async () => {
      await page.goto(url('/manager'));
      await page.locator('[data-testid=manager-cards]').waitFor();
      expect(await langDir(page)).toBe('ar rtl');
      expect(await page.locator('[data-testid=manager-cards] .kpi-label').first().textContent()).toBe('إجمالي المبيعات');
    });
  });
});
