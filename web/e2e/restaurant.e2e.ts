// The floor pages against the real server: a status round on the table map, a new and a moved table
// on the floor plan surviving a reload, a booking taken from request to seated with its order, the
// waitlist, and the map and reservations in Arabic. Rows are this file's own (unique names).
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { BrowserContext, Page } from 'playwright-core';
import { launch, screenshotDir } from './browser';
import { server } from './server';

const url = (path: string) => server.base + path;
const tag = `e2e${Date.now().toString(36)}`;

let browser: { context: BrowserContext; close: () => Promise<void> };
let db: pg.Client;
let page: Page;
let floorId = '';
let sectionId = '';

const one = async <T = Record<string, unknown>>(sql: string, args: unknown[] = []) =>
  (await db.query(sql, args)).rows[0] as T;

async function newTable(name: string, capacity: number, x = 100, y = 100, status = 'available'): Promise<string> {
  const r = await one<{ id: string }>(
    `INSERT INTO tables (section_id, name, capacity, status, pos_x, pos_y) VALUES ($1, $2, $3, $4, $5, $6) RETURNING id`,
    [sectionId, name, capacity, status, x, y]);
  return r.id;
}

async function setLanguage(language: string | null) {
  if (language === null) {
    await db.query(`DELETE FROM settings WHERE key = 'general_settings'`);
    return;
  }
  await db.query(
    `INSERT INTO settings (branch_id, key, value) SELECT id, 'general_settings', $1::jsonb FROM branches LIMIT 1
     ON CONFLICT (branch_id, key) DO UPDATE SET value = EXCLUDED.value`,
    [JSON.stringify({ language, currency: 'USD', date_format: 'MM/DD/YYYY' })]);
}

async function signIn() {
  await page.goto(url('/login'));
  await page.fill('input[name=username]', 'admin');
  await page.fill('input[name=password]', server.adminPassword);
  await page.click('button[type=submit]');
  await page.waitForURL(url('/dashboard'));
}

// The API as the signed-in page calls it, with its CSRF header.
async function apiPost(path: string, body: unknown): Promise<number> {
  return page.evaluate(async ([p, b]) => {
    const csrf = decodeURIComponent(document.cookie.split('; ').find((c) => c.startsWith('mrv_csrf='))?.slice(9) ?? '');
    const res = await fetch(`/api/v1${p}`, { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': csrf },
      body: JSON.stringify(b) });
    return res.status;
  }, [path, body] as const);
}

const toastText = () => page.locator('.toast-message').allTextContents();
const shot = (name: string) => page.screenshot({ path: join(screenshotDir(server.screenshots), `restaurant-${name}.png`), fullPage: true });

beforeAll(async () => {
  browser = await launch({ viewport: { width: 1440, height: 900 } });
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  // This file's floor comes first, so that the pages open on it.
  floorId = (await one<{ id: string }>(
    `INSERT INTO floors (branch_id, name, sort_order) SELECT id, $1, -1000000 FROM branches LIMIT 1 RETURNING id`,
    [`Floor ${tag}`])).id;
  sectionId = (await one<{ id: string }>(
    `INSERT INTO sections (floor_id, name, sort_order) VALUES ($1, $2, -1000000) RETURNING id`, [floorId, `Hall ${tag}`])).id;
  await db.query(`INSERT INTO layout_fixtures (section_id, kind, label, pos_x, pos_y) VALUES ($1, 'bar', 'Main bar', 400, 40)`,
    [sectionId]);
  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await signIn();
});
afterAll(async () => {
  await setLanguage(null);
  await browser?.close();
  await db?.end();
});

async function openMap() {
  await page.goto(url('/restaurant/table-map'));
  await page.locator('[data-state=rows]').waitFor();
  await page.getByRole('tab', { name: `Floor ${tag}` }).click();
}

describe('table map', () => {
  it('closes a table to cleaning, follows a change made elsewhere and opens the order page', async () => {
    const table = await newTable(`M ${tag}`, 4, 80, 60, 'occupied');
    const order = await one<{ id: string }>(
      `INSERT INTO orders (branch_id, order_no, dining_option, status, table_id, total, guest_count)
       SELECT id, $1, 'dine_in', 'open', $2, 31.5, 2 FROM branches LIMIT 1 RETURNING id`, [`${tag}-1`, table]);
    await openMap();
    const cell = page.locator(`.floor-item[data-id="${table}"]`);
    await cell.waitFor();
    expect(await cell.getAttribute('class')).toContain('tone-red');
    expect(await page.locator('.floor-fixture').allTextContents()).toContain('Main bar');
    const cleaning = () => page.locator('[data-count=cleaning] .kpi-value').textContent();
    const before = Number(await cleaning());

    await cell.click();
    const panel = page.locator('[data-testid=table-panel]');
    expect(await panel.locator('h2').textContent()).toBe(`M ${tag}`);
    expect(await panel.locator('[data-testid=current-order]').textContent()).toContain(`#${tag}-1`);
    expect(await panel.locator('[data-testid=current-order]').textContent()).toContain('$31.50');
    await panel.getByRole('button', { name: 'Close Table' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Close Table' }).click();
    // The toast first: it leaves after a few seconds, which a loaded machine can spend on the polls below.
    await expect.poll(toastText).toContain('Table sent to cleaning');
    await expect.poll(async () => (await one<{ status: string }>('SELECT status FROM tables WHERE id = $1', [table])).status)
      .toBe('cleaning');
    await expect.poll(() => cell.getAttribute('class')).toContain('tone-grey');
    await expect.poll(cleaning).toBe(String(before + 1));

    // Another terminal moves it on: the event refreshes the map without a reload.
    expect(await apiPost(`/restaurant/tables/${table}/state`, { status: 'available' })).toBe(200);
    await expect.poll(() => cell.getAttribute('class'), { timeout: 10_000 }).toContain('tone-green');
    await shot('table-map');

    await panel.getByRole('button', { name: 'Open Order' }).click();
    await page.waitForURL((u) => u.pathname === '/pos');
    const q = new URL(page.url()).searchParams;
    expect([q.get('table'), q.get('order')]).toEqual([table, order.id]);
  });

  it('refuses Add Items for a table without an open order', async () => {
    const table = await newTable(`N ${tag}`, 2, 200, 60);
    await openMap();
    await page.locator(`.floor-item[data-id="${table}"]`).click();
    await page.locator('[data-testid=table-panel]').getByRole('button', { name: 'Add Items' }).click();
    await expect.poll(toastText).toContain('No open order yet — open an order for this table first.');
    expect(new URL(page.url()).pathname).toBe('/restaurant/table-map');
  });
});

describe('floor plan', () => {
  it('stores a new table and a moved one, both kept after a reload', async () => {
    const existing = await newTable(`F ${tag}`, 4, 100, 300);
    await page.goto(url('/restaurant/floor-plan'));
    const item = page.locator(`.floor-item[data-id="${existing}"]`);
    await item.waitFor();

    // Drag by 100 × 45 pixels: snapped to the grid, it lands at 200,340.
    const box = (await item.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 50, box.y + box.height / 2 + 20, { steps: 4 });
    await page.mouse.move(box.x + box.width / 2 + 100, box.y + box.height / 2 + 45, { steps: 4 });
    await page.mouse.up();
    const props = page.locator('[data-testid=properties]');
    expect(await props.locator('input[name=pos_x]').inputValue()).toBe('200');
    expect(await props.locator('input[name=pos_y]').inputValue()).toBe('340');
    // The stored table's name is not something a save can change.
    expect(await props.locator('input[name=name]').isDisabled()).toBe(true);

    await page.locator('[data-palette=round]').click();
    const fresh = page.locator('.floor-item.fresh');
    expect(await fresh.count()).toBe(1);
    await props.locator('input[name=name]').fill(`R ${tag}`);
    await props.locator('input[name=pos_x]').fill('520');
    await page.locator('[data-palette=plant]').click();
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(toastText).toContain('1 table(s) created');
    const made = await one<{ id: string; section_id: string; shape: string; capacity: number; pos_x: string }>(
      'SELECT id, section_id, shape, capacity, pos_x::text FROM tables WHERE name = $1', [`R ${tag}`]);
    expect(made).toEqual({ id: made.id, section_id: sectionId, shape: 'round', capacity: 4, pos_x: '520.00' });
    await page.getByRole('button', { name: 'Save layout' }).click();
    await expect.poll(toastText).toContain('Layout saved');
    expect(await toastText()).toContain('New fixtures are not stored');
    const moved = await one('SELECT pos_x::text, pos_y::text FROM tables WHERE id = $1', [existing]);
    expect(moved).toEqual({ pos_x: '200.00', pos_y: '340.00' });
    await shot('floor-plan');

    await page.reload();
    await item.waitFor();
    expect(await item.evaluate((el) => [el.style.left, el.style.top])).toEqual(['200px', '340px']);
    const stored = page.locator(`.floor-item[data-id="${made.id}"]`);
    expect(await stored.evaluate((el) => [el.style.left, el.className.includes('fresh')])).toEqual(['520px', false]);
    expect(await page.locator('.floor-item.fresh').count()).toBe(0);
  });

  it('keeps the tables created when another one is refused, and leaves that one new', async () => {
    await newTable(`Dup ${tag}`, 2);
    await page.goto(url('/restaurant/floor-plan'));
    await page.locator('.floor-item').first().waitFor();
    const props = page.locator('[data-testid=properties]');
    await page.locator('[data-palette=square]').click();
    await props.locator('input[name=name]').fill(`Dup ${tag}`);
    await page.locator('[data-palette=long]').click();
    await props.locator('input[name=name]').fill(`Ok ${tag}`);
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(toastText).toContain('1 table(s) created');
    expect(await toastText()).toContain(`Dup ${tag}: Duplicate value violates a unique constraint`);
    expect((await one<{ n: number }>('SELECT count(*)::int AS n FROM tables WHERE name = $1', [`Ok ${tag}`])).n).toBe(1);
    expect(await page.locator('.floor-item.fresh').allTextContents()).toEqual([`Dup ${tag}2, Available`]);
  });
});

// Midday UTC three days ahead: the day list does not depend on the host's zone.
const day = new Date(Date.now() + 3 * 86_400_000).toISOString().slice(0, 10);

describe('reservations', () => {
  it('books, confirms, marks arrived and seats the party, which opens its order', async () => {
    const table = await newTable(`A ${tag}`, 3);
    await page.goto(url('/restaurant/reservations'));
    await page.locator('input[name=day]').fill(day);
    await page.getByRole('button', { name: 'New Reservation' }).click();
    const dialog = page.getByRole('dialog');
    const guest = `Guest ${tag}`;
    await dialog.locator('input[name=guest_name]').fill(guest);
    await dialog.locator('input[name=phone]').fill('+962 79 000 0000');
    await dialog.locator('input[name=party_size]').fill('3');
    const local = await page.evaluate((d) => {
      const at = new Date(`${d}T12:00:00Z`);
      const p = (n: number) => String(n).padStart(2, '0');
      return `${at.getFullYear()}-${p(at.getMonth() + 1)}-${p(at.getDate())}T${p(at.getHours())}:${p(at.getMinutes())}`;
    }, day);
    await dialog.locator('input[name=start]').fill(local);
    await dialog.locator('select[name=source]').selectOption('online');
    await dialog.getByRole('button', { name: 'Book' }).click();
    await expect.poll(toastText).toContain(`Reservation booked for ${guest}`);
    const booking = await one<{ id: string; start: string; source: string; status: string }>(
      `SELECT id, to_char(start_at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS') AS start, source, status
         FROM reservations WHERE guest_name = $1`, [guest]);
    expect(booking).toMatchObject({ start: `${day} 12:00:00`, source: 'online', status: 'pending' });
    const card = page.locator(`.booking[data-id="${booking.id}"]`);
    const column = () => card.evaluate((el) => el.closest('[data-status]')?.getAttribute('data-status'));
    await expect.poll(column).toBe('pending');

    for (const [button, status] of [['Confirm', 'confirmed'], ['Arrived', 'arrived']] as const) {
      await card.getByRole('button', { name: button }).click();
      await expect.poll(column).toBe(status);
      expect((await one<{ status: string }>('SELECT status FROM reservations WHERE id = $1', [booking.id])).status).toBe(status);
    }
    await shot('reservations');
    await card.getByRole('button', { name: 'Seat' }).click();
    const seat = page.getByRole('dialog');
    await seat.getByRole('radio', { name: new RegExp(`A ${tag}`) }).check();
    await seat.getByRole('button', { name: 'Seat guest' }).click();
    await expect.poll(toastText).toContain('Guest seated — order opened');
    await expect.poll(column).toBe('seated');
    const order = await one('SELECT guest_count, source, customer_name, status FROM orders WHERE table_id = $1', [table]);
    expect(order).toEqual({ guest_count: 3, source: 'reservation', customer_name: guest, status: 'open' });
    expect((await one<{ status: string }>('SELECT status FROM tables WHERE id = $1', [table])).status).toBe('occupied');
  });

  it('adds a walk-in party to the waitlist and notifies it', async () => {
    await page.goto(url('/restaurant/reservations'));
    await page.getByRole('button', { name: 'Add to waitlist' }).click();
    const dialog = page.getByRole('dialog');
    const guest = `Walk ${tag}`;
    await dialog.locator('input[name=guest_name]').fill(guest);
    await dialog.locator('input[name=party_size]').fill('4');
    await dialog.locator('input[name=quoted_wait_min]').fill('25');
    await dialog.getByRole('button', { name: 'Add', exact: true }).click();
    await expect.poll(async () =>
      (await db.query('SELECT status, quoted_wait_min FROM waitlist_entries WHERE guest_name = $1', [guest])).rows[0])
      .toEqual({ status: 'waiting', quoted_wait_min: 25 });
    const row = page.locator('.waitlist-entry', { hasText: guest });
    expect(await row.textContent()).toContain('25 min quoted');
    await row.getByRole('button', { name: 'Notify' }).click();
    await expect.poll(() => row.locator('.badge').textContent()).toBe('Notified');
    const stored = await one<{ status: string; notified: boolean }>(
      'SELECT status, notified_at IS NOT NULL AS notified FROM waitlist_entries WHERE guest_name = $1', [guest]);
    expect(stored).toEqual({ status: 'notified', notified: true });
  });
});

describe('in Arabic', () => {
  beforeAll(() => setLanguage('العربية'));
  afterAll(() => setLanguage(null));

  it('shows the map and the reservations right to left, in Arabic', async () => {
    await page.goto(url('/restaurant/table-map'));
    await page.locator('[data-state=rows]').waitFor();
    expect(await page.evaluate(() => `${document.documentElement.lang} ${document.documentElement.dir}`)).toBe('ar rtl');
    expect(await page.locator('[data-count=unavailable] .kpi-label').textContent()).toBe('غير متاحة');
    expect(await page.getByRole('button', { name: 'تعديل مخطط الصالة' }).count()).toBe(1);
    // The plan keeps its own left-to-right coordinates.
    expect(await page.locator('.floor-canvas').getAttribute('dir')).toBe('ltr');
    await shot('table-map-ar');

    await page.goto(url('/restaurant/reservations'));
    await page.getByRole('button', { name: 'حجز جديد' }).waitFor();
    await page.locator('input[name=day]').fill(day);
    await page.locator('[data-status=pending]').waitFor();
    expect(await page.locator('[data-status=pending] h2').textContent()).toContain('قيد الانتظار');
    expect(await page.locator('#waitlist-title').textContent()).toBe('قائمة الانتظار');
    await shot('reservations-ar');
  });
});
