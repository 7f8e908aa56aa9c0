// The back office's administration: the palette's search results, the settings pages (their saves
// merged into the stored documents), the AI page, devices, integrations and the audit log.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { BrowserContext, Page } from 'playwright-core';
import { launch, screenshotDir } from './browser';
import { server } from './server';
import { SEARCH_DELAY_MS } from '../src/shell/palette';

const url = (path: string) => server.base + path;
// Rows of this file carry this mark, so they never meet another file's.
const tag = `adm${Date.now().toString(36)}`;

let browser: { context: BrowserContext; close: () => Promise<void> };
let db: pg.Client;
let page: Page;
// Documents this file changes, put back afterwards as they were.
const keys = ['general_settings', 'restaurant_settings', 'service_charge', 'taxes', 'opening_hours', 'payment_methods',
  'currency', 'dining_options', 'pos_settings', 'kitchen_settings', 'notifications', 'ai_config', 'company_profile'];
let saved: { key: string; value: unknown }[] = [];
let profile: { name: string; address: string | null; phone: string | null; company: string };

async function stored(key: string): Promise<Record<string, unknown> | unknown[] | undefined> {
  const r = await db.query(`SELECT value FROM settings WHERE key = $1`, [key]);
  return r.rows[0]?.value;
}

beforeAll(async () => {
  browser = await launch();
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  saved = (await db.query(`SELECT key, value FROM settings WHERE key = ANY($1)`, [keys])).rows;
  profile = (await db.query(
    `SELECT b.name, b.address, b.phone, c.name AS company FROM branches b JOIN companies c ON c.id = b.company_id LIMIT 1`,
  )).rows[0];
  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(url('/login'));
  await page.fill('input[name=username]', 'admin');
  await page.fill('input[name=password]', server.adminPassword);
  await page.click('button[type=submit]');
  await page.waitForURL(url('/dashboard'));
});
afterAll(async () => {
  if (db) {
    await db.query(`DELETE FROM settings WHERE key = ANY($1)`, [keys]);
    for (const s of saved) {
      await db.query(`INSERT INTO settings (branch_id, key, value) SELECT id, $1, $2::jsonb FROM branches LIMIT 1`,
        [s.key, JSON.stringify(s.value)]);
    }
    if (profile) {
      await db.query(`UPDATE branches SET name = $1, address = $2, phone = $3`, [profile.name, profile.address, profile.phone]);
      await db.query(`UPDATE companies SET name = $1`, [profile.company]);
    }
  }
  await browser?.close();
  await db?.end();
});

async function open(path: string) {
  await page.goto(url(path));
  await page.locator('.page-header h1').waitFor();
  await page.locator('[data-state=ready], [data-state=rows], [data-state=empty], [data-state=error]').first().waitFor();
}

// Saves one section and waits for its answer.
async function save(section: string) {
  const done = page.waitForResponse((r) => r.request().method() === 'PUT' && new URL(r.url()).pathname.startsWith('/api/v1/settings'));
  await page.locator(`[data-testid=${section}] button[type=submit]`).click();
  expect((await done).status()).toBe(204);
  await page.locator(`[data-testid=${section}] button[type=submit]:not([disabled])`).waitFor();
}

const toastText = () => page.locator('.toast .toast-message').allTextContents();
const field = (section: string, name: string) => page.locator(`[data-testid=${section}] [name=${name}]`);

describe('the palette', () => {
  it('shows the groups in their order and opens an item by keyboard or by click', async () => {
    const c = await db.query(
      `INSERT INTO customers (branch_id, name, phone) SELECT id, $1, '555-0199' FROM branches RETURNING id`,
      [`Palette ${tag} Guest`],
    );
    const p = await db.query(
      `INSERT INTO products (branch_id, name, sku, price) SELECT id, $1, 'SKU-9', 7.25 FROM branches RETURNING id`,
      [`Palette ${tag} Pie`],
    );
    await page.goto(url('/dashboard'));
    await page.locator('.page-header h1').waitFor();
    let searches = 0;
    page.on('request', (r) => { if (new URL(r.url()).pathname === '/api/v1/search') searches++; });
    await page.keyboard.press('Control+k');
    const palette = page.locator('[data-testid=command-palette]');
    await palette.waitFor();
    // Typed within the pause the search waits for, however slowly the keys arrive: the page's timers run
    // on a clock the test moves.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await page.keyboard.type(tag, { delay: 20 });
    await page.clock.runFor(SEARCH_DELAY_MS);
    await page.clock.resume();
    await palette.locator('.palette-item').first().waitFor();
    expect(searches).toBe(1);
    expect(await palette.locator('.palette-heading').allTextContents()).toEqual(['Products', 'Customers']);
    expect(await palette.locator('.palette-item').allInnerTexts()).toEqual([
      `Palette ${tag} Pie\n$7.25 · SKU-9`, `Palette ${tag} Guest\n555-0199`]);
    // Down to the customer, then Enter.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    expect(await palette.locator('.palette-item[aria-selected=true]').innerText()).toContain('Guest');
    await page.keyboard.press('Enter');
    await page.waitForURL(url(`/customers/${c.rows[0].id}`));
    expect(await palette.count()).toBe(0);

    await page.click('[data-testid=search-button]');
    await page.keyboard.type(`${tag} pie`);
    await palette.locator('.palette-item', { hasText: 'Pie' }).click();
    await page.waitForURL(url(`/products/${p.rows[0].id}/edit`));

    // Nothing found.
    await page.keyboard.press('Control+k');
    await page.keyboard.type(`${tag}-none`);
    await expect.poll(() => palette.locator('.palette-note').textContent()).toBe(`No results for “${tag}-none”`);
    await page.keyboard.press('Escape');
  });
});

describe('the settings pages', () => {
  it('turn the restaurant to Arabic from the General page, at once, and back', async () => {
    await db.query(
      `INSERT INTO settings (branch_id, key, value) SELECT id, 'general_settings', $1::jsonb FROM branches LIMIT 1
       ON CONFLICT (branch_id, key) DO UPDATE SET value = EXCLUDED.value`,
      [JSON.stringify({ language: 'English', currency: 'USD', date_format: 'MM/DD/YYYY', theme: 'light' })],
    );
    await open('/settings/general');
    expect(await field('localization', 'currency').inputValue()).toBe('USD');
    await field('localization', 'language').selectOption('العربية');
    await field('localization', 'timezone').selectOption('Asia/Dubai');
    await save('localization');
    await expect.poll(() => page.getAttribute('html', 'dir')).toBe('rtl');
    expect(await page.getAttribute('html', 'lang')).toBe('ar');
    expect(await page.locator('.page-header h1').textContent()).toBe('الإعدادات العامة');
    await expect.poll(toastText).toContain('تم حفظ الإعدادات المحلية');
    // Merged into the stored document: what the page does not show stays.
    expect(await stored('general_settings')).toEqual({ language: 'العربية', currency: 'USD', date_format: 'MM/DD/YYYY',
      timezone: 'Asia/Dubai', theme: 'light' });
    await page.screenshot({ path: join(screenshotDir(server.screenshots), 'settings-general-rtl.png') });

    await field('localization', 'language').selectOption('English');
    await save('localization');
    await expect.poll(() => page.getAttribute('html', 'dir')).toBe('ltr');
    expect(await page.locator('.page-header h1').textContent()).toBe('General Settings');
  });

  it('save the company profile, shown in the header', async () => {
    await open('/settings/general');
    await field('profile', 'name').fill(`Cedar ${tag}`);
    await field('profile', 'phone').fill('555-0100');
    await save('profile');
    await expect.poll(() => page.locator('[data-testid=company]').textContent()).toBe(`Cedar ${tag}`);
    const row = await db.query(`SELECT c.name, b.phone FROM branches b JOIN companies c ON c.id = b.company_id`);
    expect(row.rows[0]).toEqual({ name: `Cedar ${tag}`, phone: '555-0100' });
  });

  it('write the restaurant rates where pricing reads them, and refuse a rate that is not a number', async () => {
    await open('/settings/restaurant-profile');
    expect(await page.locator('.logo-box').textContent()).toBe('No logo uploaded');
    await field('charges', 'service_charge_rate').fill('12.5');
    await field('charges', 'default_tax_rate').fill('7');
    await page.getByLabel('Friday opens').fill('10:30');
    await save('charges');
    expect(await stored('service_charge')).toMatchObject({ rate: 12.5, name: 'Service Charge', applies_to: ['dine_in'] });
    const taxes = (await stored('taxes')) as Record<string, unknown>[];
    expect(taxes[0]).toMatchObject({ id: 'tax-sales-01', rate: 7, applies_to: ['dine_in', 'takeaway', 'delivery'] });
    expect(await stored('restaurant_settings')).toEqual({ service_charge_rate: 12.5, default_tax_rate: 7 });
    expect((await stored('opening_hours') as Record<string, unknown>).friday).toEqual({ open: '10:30', close: '22:00' });

    const puts: string[] = [];
    page.on('request', (r) => { if (r.method() === 'PUT') puts.push(r.url()); });
    await field('charges', 'service_charge_rate').fill('ten');
    await page.locator('[data-testid=charges] button[type=submit]').click();
    await expect.poll(toastText).toContain('Enter a valid number');
    expect(puts).toEqual([]);
  });

  it('add a tax rule for every dining option and keep the currency\'s code and symbol', async () => {
    await open('/settings/payments-taxes');
    const before = await stored('currency');
    await field('payments', 'rounding_method').selectOption('half_even');
    await page.getByRole('switch', { name: 'Card' }).uncheck();
    await page.getByRole('button', { name: 'Add tax rule' }).click();
    const rule = page.locator('[data-testid=tax-rule]').last();
    await rule.getByLabel('Tax name').fill(`City ${tag}`);
    await rule.getByLabel('Rate (%)').fill('2.5');
    await save('payments');
    expect(await stored('currency')).toEqual({ ...(before as object), rounding_method: 'half_even' });
    const taxes = (await stored('taxes')) as Record<string, unknown>[];
    expect(taxes.at(-1)).toMatchObject({ name: `City ${tag}`, rate: 2.5, type: 'exclusive', status: 'active',
      applies_to: ['dine_in', 'takeaway', 'delivery'] });
    expect(String(taxes.at(-1)!.id)).toMatch(/^tax-\d+$/);
    const methods = ((await stored('payment_methods')) as { methods: Record<string, unknown>[] }).methods;
    expect(methods.find((m) => m.code === 'card')).toEqual({ code: 'card', name: 'Card', enabled: false, type: 'card' });
  });

  it('keep the kitchen\'s station views, the quiet hours and the dining mode when they save', async () => {
    await open('/settings/kitchen');
    expect(await field('kitchen', 'default_station').inputValue()).toBe('All');
    await field('kitchen', 'default_station').selectOption('Grill');
    await field('kitchen', 'ticket_font_size').fill('18');
    await save('kitchen');
    expect(await stored('kitchen_settings')).toMatchObject({ default_station: 'Grill', ticket_font_size: 18,
      station_views: ['all', 'grill', 'fryer', 'salad', 'desserts', 'expediter'], auto_refresh_sec: 10 });

    await open('/settings/notifications');
    await page.getByRole('switch', { name: 'Large order' }).uncheck();
    await save('alerts');
    expect(await stored('notifications')).toMatchObject({ quiet_hours: { start: '22:00', end: '07:00' },
      alerts: { large_order: false, low_stock: true } });

    await open('/settings/dining-options');
    expect(await field('dining', 'pickup_lead_min').inputValue()).toBe('15');
    await page.getByRole('switch', { name: 'Delivery' }).uncheck();
    await field('dining', 'delivery_fee').fill('3.5');
    await save('dining');
    expect(await stored('dining_options')).toMatchObject({ delivery: false, delivery_fee: 3.5, pickup_lead_min: 15,
      default_order_mode: 'dine_in', packaging_fee: 0.5 });

    await open('/settings/pos');
    await field('pos', 'order_prefix').fill('T-');
    await field('pos', 'product_view').selectOption('list');
    await save('pos');
    expect(await stored('pos_settings')).toMatchObject({ order_prefix: 'T-', product_view: 'list', open_drawer_on_payment: true });
  });

  it('show the AI service, test it and keep the AI timeout when the configuration saves', async () => {
    await open('/settings/ai');
    await expect.poll(() => page.locator('[data-testid=ai-state]').textContent()).toBe('Enabled · Provider: Built-in (local)');
    await page.locator('[data-testid=ai-status] button', { hasText: 'Test' }).click();
    await expect.poll(() => page.locator('[data-testid=ai-result]').textContent()).toMatch(/^Sales are (up|down) by \d+\.\d% /);
    const job = await db.query(`SELECT status FROM ai_jobs WHERE feature = 'test' ORDER BY created_at DESC LIMIT 1`);
    expect(job.rows[0].status).toBe('succeeded');
    expect(await page.locator('[name=provider] option:disabled').count()).toBe(2);
    await field('ai-config', 'model').fill('local-mock-2');
    await save('ai-config');
    expect(await stored('ai_config')).toMatchObject({ provider: 'mock', model: 'local-mock-2', enabled: true, timeout_ms: 4000 });
  });

  it('list devices and printers, read only, with a test print that only tells', async () => {
    await db.query(`INSERT INTO devices (branch_id, name, kind, status) SELECT id, $1, 'pos_terminal', 'online' FROM branches`,
      [`Till ${tag}`]);
    await db.query(`INSERT INTO printers (branch_id, name, kind) SELECT id, $1, 'receipt' FROM branches`, [`Front ${tag}`]);
    const counts = (await db.query(
      `SELECT (SELECT count(*) FROM devices)::int AS devices, (SELECT count(*) FROM printers)::int AS printers`)).rows[0];
    await open('/settings/devices-printers');
    const kpi = (label: string) => page.locator('.kpi', { hasText: label }).locator('.kpi-value').textContent();
    expect(await kpi('Total devices')).toBe(String(counts.devices));
    expect(await kpi('Printers')).toBe(String(counts.printers));
    expect(await page.locator('tr', { hasText: `Till ${tag}` }).locator('.badge').textContent()).toBe('Online');
    await page.locator('tr', { hasText: `Front ${tag}` }).getByRole('button', { name: 'Test print' }).click();
    await expect.poll(toastText).toContain(`Test page sent to Front ${tag}`);
  });

  it('mark every integration disabled in this version', async () => {
    await open('/settings/integrations');
    const cards = page.locator('[data-testid=channel]');
    expect(await cards.count()).toBeGreaterThan(0);
    for (const badge of await cards.locator('.badge').allTextContents()) expect(badge).toBe('Disabled in V1 — local-first');
    await cards.first().getByRole('button', { name: 'Configure' }).click();
    await expect.poll(toastText).toContain('Online ordering: Disabled in V1 — local-first');
  });
});

describe('the audit log', () => {
  it('filters with Apply, names the actors, pages in the browser and exports every cell quoted', async () => {
    // An employee of this file's own, so that only these entries carry the actor.
    const actor = (await db.query(
      `INSERT INTO users (branch_id, username, display_name, password_hash)
       SELECT branch_id, $1, 'Nadia Karam', password_hash FROM users WHERE username = 'admin' RETURNING id`,
      [`auditor-${tag}`])).rows[0].id as string;
    await db.query(`INSERT INTO employees (user_id, branch_id) SELECT $1, id FROM branches LIMIT 1`, [actor]);
    // 30 entries, one of them by nobody and one with quotes in its action.
    await db.query(
      `INSERT INTO audit_log (actor_id, action, entity_type, entity_id, ip, created_at)
       SELECT CASE WHEN n = 1 THEN NULL ELSE $1::uuid END, CASE WHEN n = 2 THEN 'say "hi"' ELSE 'settings.save' END,
              'product', $2, $2 || '-' || n, now() - n * interval '1 second'
         FROM generate_series(1, 30) n`,
      [actor, tag],
    );
    await open('/audit-log');
    const employees = await page.request.get(url('/api/v1/employees?per_page=500'));
    await page.locator('[name=entity_type]').selectOption('product');
    await page.locator('[name=actor_id]').fill(actor);
    await page.getByRole('button', { name: 'Apply' }).click();
    // The actor filter keeps the 29 entries with that actor.
    await expect.poll(() => page.locator('.pagination .muted').first().textContent()).toBe('Showing 1–25 / 29 records');
    const names = await page.locator('tbody tr td:nth-child(2)').allTextContents();
    // Named from the staff list where it answers; otherwise by the id's last 8 characters.
    const staff = employees.status() === 200 ? ((await employees.json()).data as { id: string; user_id: string; name: string }[]) : [];
    const mine = staff.find((e) => e.user_id === actor || e.id === actor);
    expect(new Set(names)).toEqual(new Set([mine?.name ?? actor.slice(-8)]));
    await page.getByRole('button', { name: '2', exact: true }).click();
    expect(await page.locator('tbody tr').count()).toBe(4);

    // Without the actor filter the entry by nobody shows as System.
    await page.locator('[name=actor_id]').fill('');
    await page.getByRole('button', { name: 'Apply' }).click();
    await page.locator('[aria-label="Rows per page"]').selectOption('100');
    const byNobody = page.locator('tbody tr').filter({ has: page.locator('td', { hasText: new RegExp(`^${tag}-1$`) }) });
    await expect.poll(() => byNobody.locator('td:nth-child(2)').textContent()).toBe('System');

    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Export CSV' }).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe('audit-log.csv');
    const text = readFileSync((await file.path())!, 'utf8').replace(/^\ufeff/, '');
    const lines = text.split('\n');
    expect(lines[0]).toBe('"id","actor","action","entity_type","entity_id","ip","created_at"');
    const quoted = lines.find((l) => l.includes(`"${tag}-2"`))!;
    expect(quoted).toContain(`,"say ""hi""","product","${tag}","${tag}-2",`);
    expect(lines.find((l) => l.includes(`"${tag}-1"`))).toMatch(/^"\d+","System","settings\.save","product",/);
    for (const l of lines) expect(l).toMatch(/^"(?:[^"]|"")*"(?:,"(?:[^"]|"")*")*$/);
    await page.screenshot({ path: join(screenshotDir(server.screenshots), 'audit-log.png') });
  });
});
