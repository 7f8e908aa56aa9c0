// The kitchen pages and the order view's lifecycle actions against the real server: tickets with their
// decoded options, the moves with their toasts, the order of priorities, the new-ticket tone, the prep
// station, the pickup board (an order taken yesterday for today on it), the five actions, and Arabic.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { Page } from 'playwright-core';
import { launch } from './browser';
import { apiAs, firstValue, inArabic, langDir, signIn } from './pages';
import { server } from './server';

const url = (path: string) => server.base + path;
// Every row this file makes carries this mark, so other files' rows never get in the way.
const mark = `Kt${Date.now().toString(36)}`;

let browser: Awaited<ReturnType<typeof launch>>;
let db: pg.Client;
let page: Page;

interface Created {
  id: string;
  order_no: string;
}

const api = (method: string, path: string, body?: unknown) => apiAs<Created>(browser.context, method, path, body);

const one = (sql: string, params: unknown[] = []) => firstValue(db, sql, params);

let grill = '';
let bar = '';
let steak = '';
let juice = '';
let group = '';
let option = '';

// A takeaway (or other) order with the lines, sent to the kitchen unless `fire` is false.
async function order(items: unknown[], opts: { dining?: string; fire?: boolean } = {}): Promise<Created> {
  const res = await api('POST', '/orders', { dining_option: opts.dining ?? 'takeaway', customer_name: `Guest ${mark}`, items });
  expect(res.status).toBe(201);
  if (opts.fire !== false) expect((await api('POST', `/orders/${res.data.id}/fire`, {})).status).toBe(200);
  return res.data;
}

const ticketOf = (orderNo: string) => page.locator('[data-testid=ticket]', { hasText: `#${orderNo}` });
const toastText = () => page.locator('.toast .toast-message').allTextContents();
const ticketStatus = (orderId: string) => one(`SELECT string_agg(status, ',' ORDER BY status) FROM kitchen_tickets WHERE order_id = $1`, [orderId]);
const orderStatus = (orderId: string) => one(`SELECT status FROM orders WHERE id = $1`, [orderId]);

beforeAll(async () => {
  browser = await launch({ viewport: { width: 1440, height: 900 } });
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  // Sorted before whatever stations the files run earlier on this server left, so the prep station opens
  // on it; the bar right after it.
  grill = await one(`INSERT INTO kitchen_stations (branch_id, name, sort_order)
    SELECT id, $1, (SELECT coalesce(min(sort_order), 0) - 2 FROM kitchen_stations) FROM branches LIMIT 1 RETURNING id`, [`Grill ${mark}`]);
  bar = await one(`INSERT INTO kitchen_stations (branch_id, name, sort_order)
    SELECT id, $1, (SELECT sort_order + 1 FROM kitchen_stations WHERE id = $2) FROM branches LIMIT 1 RETURNING id`, [`Bar ${mark}`, grill]);
  steak = await one(`INSERT INTO products (branch_id, name, price, station_id) SELECT id, $1, 20, $2 FROM branches LIMIT 1 RETURNING id`, [`Steak ${mark}`, grill]);
  juice = await one(`INSERT INTO products (branch_id, name, price, station_id) SELECT id, $1, 4, $2 FROM branches LIMIT 1 RETURNING id`, [`Juice ${mark}`, bar]);
  group = await one(`INSERT INTO modifier_groups (branch_id, name, max_select) SELECT id, 'الطهي', 1 FROM branches LIMIT 1 RETURNING id`);
  option = await one(`INSERT INTO modifier_options (group_id, name, price_delta) VALUES ($1, 'متوسط', 0) RETURNING id`, [group]);
  await db.query(`INSERT INTO product_modifier_groups (product_id, group_id, sort_order) VALUES ($1, $2, 0)`, [steak, group]);
  page = await browser.context.newPage();
  // Records every tone the page plays.
  await page.addInitScript(() => {
    const w = window as unknown as { __tones: number[] };
    w.__tones = [];
    const create = AudioContext.prototype.createOscillator;
    AudioContext.prototype.createOscillator = function (this: AudioContext) {
      const osc = create.call(this);
      const start = osc.start.bind(osc);
      osc.start = (when?: number) => {
        w.__tones.push(osc.frequency.value);
        start(when);
      };
      return osc;
    };
  });
  await signIn(page, 'admin');
});

afterAll(async () => {
  await db?.end();
  await browser?.close();
});

describe('kitchen display', () => {
  it('shows tickets with their options, moves them on and orders them by priority', async () => {
    const first = await order([
      { product_id: steak, quantity: 2, notes: 'no salt', modifiers: [{ group_id: group, option_id: option }] },
      { product_id: juice },
    ]);
    const later = await order([{ product_id: steak }]);
    await db.query(`UPDATE kitchen_tickets SET priority = 'rush', fired_at = now() + interval '1 minute' WHERE order_id = $1`, [later.id]);

    await page.goto(url('/kitchen/kds'));
    await page.locator('[data-state=board]').waitFor();
    const grillChip = page.locator('[data-testid=station-chip]', { hasText: `Grill ${mark}` });
    expect(await grillChip.locator('[data-testid=open-count]').textContent()).toBe('(2)');

    await grillChip.click();
    const card = ticketOf(first.order_no);
    await card.waitFor();
    expect(await card.locator('[data-testid=modifier]').allTextContents()).toEqual(['الطهي: متوسط']);
    expect(await card.textContent()).toContain('no salt');
    // The rush ticket fired later stands above the normal one.
    const order_nos = await page.locator('[data-testid=column-new] [data-testid=ticket] strong').allTextContents();
    expect(order_nos.indexOf(`#${later.order_no}`)).toBeLessThan(order_nos.indexOf(`#${first.order_no}`));
    expect(order_nos.indexOf(`#${later.order_no}`)).toBeGreaterThanOrEqual(0);

    for (const [button, status, label] of [['Start', 'preparing', 'Preparing'], ['Mark Ready', 'ready', 'Ready'], ['Complete', 'completed', 'Completed']]) {
      await card.getByRole('button', { name: button }).click();
      await expect.poll(toastText).toContain(`${first.order_no} → ${label}`);
      await expect.poll(() => one(`SELECT status FROM kitchen_tickets WHERE order_id = $1 AND station_id = $2`, [first.id, grill])).toBe(status);
      await expect.poll(() => card.getAttribute('data-status')).toBe(status);
    }
    // Filters in the browser: delivery only leaves no takeaway ticket.
    await page.selectOption('[data-testid=dining-filter]', 'delivery');
    expect(await ticketOf(first.order_no).count()).toBe(0);
    await page.selectOption('[data-testid=dining-filter]', '');
    await page.selectOption('[data-testid=priority-filter]', 'rush');
    await ticketOf(later.order_no).waitFor();
    expect(await ticketOf(first.order_no).count()).toBe(0);
  });

  it('sounds one 880 Hz tone when a new ticket arrives', async () => {
    await page.goto(url('/kitchen/kds'));
    await page.locator('[data-state=board]').waitFor();
    await page.locator('h1').click(); // the gesture that lets the page play sound
    await page.evaluate(() => { (window as unknown as { __tones: number[] }).__tones = []; });
    const fresh = await order([{ product_id: juice }]);
    await ticketOf(fresh.order_no).waitFor({ timeout: 15_000 });
    await expect.poll(() => page.evaluate(() => (window as unknown as { __tones: number[] }).__tones)).toEqual([880]);
  });
});

describe('prep station and pickup board', () => {
  it('opens on the first station with its three columns and switches station', async () => {
    const o = await order([{ product_id: steak }, { product_id: juice }]);
    await page.goto(url('/kitchen/prep-station'));
    await page.locator('[data-state=board]').waitFor();
    expect(await page.locator('[data-testid=station-select]').inputValue()).toBe(grill);
    expect(await page.locator('[data-testid^=column-]').evaluateAll((els) => els.map((e) => e.getAttribute('data-testid'))))
      .toEqual(['column-new', 'column-preparing', 'column-ready']);
    const card = page.locator('[data-testid=column-new]').locator('[data-testid=ticket]', { hasText: `#${o.order_no}` });
    await card.getByRole('button', { name: 'Start' }).click();
    await page.locator('[data-testid=column-preparing]').locator('[data-testid=ticket]', { hasText: `#${o.order_no}` }).waitFor();
    expect(await ticketStatus(o.id)).toBe('new,preparing');
    await page.selectOption('[data-testid=station-select]', bar);
    await page.locator('[data-testid=column-new]').locator('[data-testid=ticket]', { hasText: `#${o.order_no}` }).waitFor();
  });

  it('places takeaway and delivery orders by status', async () => {
    const ready = await order([{ product_id: juice }]);
    const out = await order([{ product_id: juice }], { dining: 'delivery' });
    const cooking = await order([{ product_id: juice }]);
    await db.query(`UPDATE orders SET status = 'ready_for_pickup' WHERE id = $1`, [ready.id]);
    await db.query(`UPDATE orders SET status = 'out_for_delivery' WHERE id = $1`, [out.id]);
    await db.query(`UPDATE orders SET status = 'preparing' WHERE id = $1`, [cooking.id]);
    await page.goto(url('/kitchen/pickup-board'));
    await page.locator('[data-state=board]').waitFor();
    const cardIn = (column: string, o: Created) => page.locator(`[data-testid=pickup-${column}] [data-order="${o.id}"]`);
    await cardIn('ready', ready).waitFor();
    await cardIn('out', out).waitFor();
    expect(await page.locator(`[data-order="${cooking.id}"]`).count()).toBe(0);
    expect(await cardIn('ready', ready).textContent()).toContain(`Guest ${mark}`);
    expect(await page.locator('[data-testid=pickup-picked] [data-testid=pickup-card]').count()).toBe(0);
  });

  it.each(['en', 'ar'])('in %s shows an order taken yesterday for today once the kitchen has it ready, not one left ready for days', (lang) => {
    const steps = async () => {
      const backdate = (id: string, age: string) => db.query(
        `UPDATE orders SET created_at = now() - $2::interval, opened_at = now() - $2::interval, updated_at = now() - $2::interval
          WHERE id = $1`, [id, age]);
      const pre = await order([{ product_id: juice }], { fire: false });
      await backdate(pre.id, '30 hours');
      expect((await api('POST', `/orders/${pre.id}/fire`, {})).status).toBe(200);
      const ticket = await one(`SELECT id FROM kitchen_tickets WHERE order_id = $1`, [pre.id]);
      expect((await api('POST', `/kitchen/tickets/${ticket}/status`, { status: 'completed' })).status).toBe(204);
      const stale = await order([{ product_id: juice }]);
      await db.query(`UPDATE orders SET status = 'ready_for_pickup' WHERE id = $1`, [stale.id]);
      await backdate(stale.id, '3 days');

      await page.goto(url('/kitchen/pickup-board'));
      await page.locator('[data-state=board]').waitFor();
      await page.locator(`[data-testid=pickup-ready] [data-order="${pre.id}"]`).waitFor();
      expect(await page.locator(`[data-order="${stale.id}"]`).count()).toBe(0);
      if (lang === 'ar') expect(await langDir(page)).toBe('ar rtl');
    };
    return lang === 'ar' ? inArabic(db, steps) : steps();
  });
});

const action = (name: string) => page.locator(`[data-testid=action-${name}]`);

describe('order view actions', () => {
  const shownActions = () => page.locator('[data-testid=order-actions] button').evaluateAll((els) =>
    els.map((e) => e.getAttribute('data-testid')).filter((x) => x?.startsWith('action-')));

  it('sends, holds, resumes, cancels and reopens', async () => {
    const o = await order([{ product_id: steak }, { product_id: juice }], { fire: false });
    await page.goto(url(`/orders/${o.id}`));
    await page.locator('[data-state=order]').waitFor();
    expect(await shownActions()).toEqual(['action-fire', 'action-hold', 'action-cancel']);

    // A held order with unsent lines can still send them.
    await action('hold').click();
    await expect.poll(shownActions).toEqual(['action-fire', 'action-resume', 'action-cancel']);
    expect(await orderStatus(o.id)).toBe('held');
    await action('resume').click();
    await expect.poll(shownActions).toEqual(['action-fire', 'action-hold', 'action-cancel']);
    expect(await orderStatus(o.id)).toBe('open');

    await action('fire').click();
    await expect.poll(shownActions).toEqual(['action-cancel']);
    expect(await orderStatus(o.id)).toBe('in_kitchen');
    expect(await ticketStatus(o.id)).toBe('new,new');

    await action('cancel').click();
    const dialog = page.getByRole('dialog');
    expect(await dialog.textContent()).toContain('Cancel this order?');
    await dialog.getByRole('button', { name: 'Cancel Order' }).click();
    await expect.poll(shownActions).toEqual([]);
    expect(await one(`SELECT status || '/' || cancel_reason FROM orders WHERE id = $1`, [o.id])).toBe('cancelled/Cancelled from order detail');
    expect(await ticketStatus(o.id)).toBe('cancelled,cancelled');

    const done = await order([{ product_id: juice }], { fire: false });
    await db.query(`UPDATE orders SET status = 'completed', closed_at = now() WHERE id = $1`, [done.id]);
    await page.goto(url(`/orders/${done.id}`));
    await page.locator('[data-state=order]').waitFor();
    // Closed before its line was sent (paid at the counter): it can still send it, or be reopened.
    expect(await shownActions()).toEqual(['action-fire', 'action-reopen']);
    await action('reopen').click();
    await expect.poll(shownActions).toEqual(['action-fire', 'action-hold', 'action-cancel']);
    expect(await one(`SELECT status || '/' || (closed_at IS NULL) FROM orders WHERE id = $1`, [done.id])).toBe('open/true');
  });

  it('offers a second course to an order the kitchen has', async () => {
    const o = await order([{ product_id: steak }]);
    expect((await api('POST', `/orders/${o.id}/items`, { items: [{ product_id: juice }] })).status).toBe(200);
    await page.goto(url(`/orders/${o.id}`));
    await page.locator('[data-state=order]').waitFor();
    await action('fire').click();
    await expect.poll(() => ticketStatus(o.id)).toBe('new,new');
    await expect.poll(shownActions).toEqual(['action-cancel']);
  });
});

describe('in Arabic', () => {
  it('shows the kitchen display and the actions right to left', async () => {
    const o = await order([{ product_id: steak, modifiers: [{ group_id: group, option_id: option }] }]);
    const open = await order([{ product_id: juice }], { fire: false });
    await inArabic(db, async () => {
      await page.goto(url('/kitchen/kds'));
      await page.locator('[data-state=board]').waitFor();
      expect(await langDir(page)).toBe('ar rtl');
      const card = ticketOf(o.order_no);
      await card.waitFor();
      expect(await card.locator('[data-testid=modifier]').allTextContents()).toEqual(['الطهي: متوسط']);
      await card.getByRole('button', { name: 'ابدأ' }).click();
      await expect.poll(() => ticketStatus(o.id)).toBe('preparing');

      await page.goto(url('/kitchen/pickup-board'));
      await page.locator('[data-state=board]').waitFor();
      expect(await page.locator('[data-testid=pickup-ready] h2').textContent()).toContain('جاهز للاستلام');

      await page.goto(url(`/orders/${open.id}`));
      await page.locator('[data-state=order]').waitFor();
      expect(await action('fire').textContent()).toBe('إرسال إلى المطبخ');
      await action('hold').click();
      await expect.poll(() => orderStatus(open.id)).toBe('held');
      expect(await action('resume').textContent()).toBe('استئناف');
    });
  });
});
