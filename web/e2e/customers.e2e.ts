// The customer directory in the browser, in English and once in Arabic: a customer created, found by
// part of the phone, opened and edited with the preferences stored from elsewhere kept; the filters'
// requests, the insights panel and a list that fails for real.
import { randomBytes, randomInt } from 'node:crypto';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { BrowserContext, Page } from 'playwright-core';
import { ar as shellAr } from '../src/i18n/ar';
import { ar as customersAr } from '../src/features/customers/i18n';
import { freshPage, launch, screenshotDir, signIn } from './browser';
import { failedListRecovers, inArabic, langDir } from './pages';
import { server } from './server';

const url = (path: string) => server.base + path;
const tag = randomBytes(3).toString('hex');
const arabic: Record<string, string> = { ...shellAr, ...customersAr };

let browser: { context: BrowserContext; close: () => Promise<void> };
let db: pg.Client;
let page: Page;

beforeAll(async () => {
  browser = await launch();
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  page = await freshPage(browser.context);
  await signIn(page, server.base, 'admin', server.adminPassword);
});
afterAll(async () => {
  await browser?.close();
  await db?.end();
});

const listed = () => page.locator('[data-state=rows], [data-state=empty]').first().waitFor();
const card = (label: string) =>
  page.locator('[data-testid=customer-cards] .kpi', { hasText: label }).locator('.kpi-value').textContent();

async function walkThrough(lang: 'en' | 'ar') {
  const L = (text: string) => (lang === 'ar' ? arabic[text] ?? text : text);
  const name = `Rana Aziz ${lang} ${tag}`;
  const digits = String(randomInt(1_000_000, 9_999_999));
  const phone = `+971 50 ${digits}`;
  const email = `rana.${lang}.${tag}@example.test`;

  await page.goto(url('/customers'));
  await listed();
  await page.getByRole('button', { name: L('New Customer') }).click();
  const dialog = page.getByRole('dialog');
  await dialog.locator('input[name=name]').fill(name);
  await dialog.locator('input[name=phone]').fill(phone);
  await dialog.locator('input[name=email]').fill(email);
  await dialog.locator('select[name=segment]').selectOption('vip');
  await dialog.getByRole('button', { name: L('Save') }).click();
  await dialog.waitFor({ state: 'detached' });
  const stored = await db.query(
    `SELECT id, phone, email, segment, notes, preferences, branch_id = (SELECT id FROM branches ORDER BY created_at, id LIMIT 1) AS first_branch
       FROM customers WHERE name = $1`, [name]);
  expect(stored.rows).toHaveLength(1);
  const id: string = stored.rows[0].id;
  expect(stored.rows[0]).toMatchObject({ phone, email, segment: 'vip', notes: null, preferences: {}, first_branch: true });
  await expect.poll(() => card(L('Total Customers'))).toBe(
    (await db.query(`SELECT count(*)::int AS n FROM customers`)).rows[0].n.toLocaleString('en-US'));

  // Preferences and an order come from elsewhere (an import, the counter).
  const preferences = { allergies: ['sesame'], seat: 'window' };
  await db.query(`UPDATE customers SET preferences = $2 WHERE id = $1`, [id, JSON.stringify(preferences)]);
  const orderNo = `DLV-${lang}-${tag}`;
  await db.query(
    `INSERT INTO orders (branch_id, order_no, dining_option, status, customer_id, total)
     SELECT id, $1, 'delivery', 'paid', $2, 42.5 FROM branches ORDER BY created_at, id LIMIT 1`, [orderNo, id]);

  // Found by a part of the phone from its middle.
  await page.getByRole('searchbox').fill(digits.slice(1, 6));
  await expect.poll(() => page.locator('tbody tr').allTextContents()).toEqual([expect.stringContaining(name)]);
  await page.screenshot({ path: join(screenshotDir(server.screenshots), `customers-${lang}.png`), fullPage: true });
  await page.locator('tbody tr', { hasText: name }).click();
  await page.waitForURL(url(`/customers/${id}`));
  const details = page.locator('[data-testid=customer-details]');
  await details.waitFor();
  expect(await details.textContent()).toContain(phone);
  const history = page.locator('tbody tr', { hasText: orderNo });
  await history.waitFor();
  expect(await history.textContent()).toContain(L('Delivery'));
  expect(await history.textContent()).toContain('$42.50');

  // Edit opens with what is stored and sends the record back whole: the preferences stay.
  await page.getByRole('button', { name: L('Edit'), exact: true }).click();
  expect(await dialog.locator('input[name=phone]').inputValue()).toBe(phone);
  expect(await dialog.locator('select[name=segment]').inputValue()).toBe('vip');
  await dialog.locator('textarea[name=notes]').fill('Prefers the terrace');
  await dialog.locator('select[name=segment]').selectOption('frequent');
  await dialog.getByRole('button', { name: L('Save') }).click();
  await dialog.waitFor({ state: 'detached' });
  const edited = await db.query(`SELECT phone, email, segment, notes, preferences FROM customers WHERE id = $1`, [id]);
  expect(edited.rows[0]).toEqual({ phone, email, segment: 'frequent', notes: 'Prefers the terrace', preferences });
  await expect.poll(() => details.textContent()).toContain('Prefers the terrace');
  await page.screenshot({ path: join(screenshotDir(server.screenshots), `customer-profile-${lang}.png`), fullPage: true });
  if (lang === 'ar') expect(await langDir(page)).toBe('ar rtl');
}

describe('customers pages', () => {
  it('create a customer, find them by part of the phone, open and edit them, preferences kept', async () => {
    await walkThrough('en');
  });

  it('do the same in Arabic, right to left', async () => {
    await inArabic(db, () => walkThrough('ar'));
  });

  it('send no segment for all segments, the segment chosen, and the rows per page chosen', async () => {
    await db.query(
      `INSERT INTO customers (branch_id, name) SELECT id, $1 FROM branches ORDER BY created_at, id LIMIT 1`,
      [`Listed ${tag}`]);
    const next = () => page.waitForRequest((r) => new URL(r.url()).pathname === '/api/v1/customers');
    // The page opens on all segments: no `segment` at all.
    let request = next();
    await page.goto(url('/customers'));
    expect(new URL((await request).url()).searchParams.has('segment')).toBe(false);
    await page.locator('[data-state=rows]').waitFor();
    request = next();
    await page.getByRole('combobox', { name: 'Segment' }).selectOption('at_risk');
    expect(new URL((await request).url()).searchParams.get('segment')).toBe('at_risk');
    await page.getByRole('combobox', { name: 'Segment' }).selectOption('');
    await page.locator('[data-state=rows]').waitFor();
    request = next();
    await page.getByRole('combobox', { name: 'Rows per page' }).selectOption('10');
    const params = new URL((await request).url()).searchParams;
    expect([params.get('per_page'), params.get('page')]).toEqual(['10', '1']);
  });

  it('ask for the customer summary only when the insights panel opens, and show what came back', async () => {
    let asked = 0;
    page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/api/v1/ai/insights') asked++;
    });
    await page.goto(url('/customers'));
    await listed();
    expect(asked).toBe(0);
    const panel = page.locator('[data-testid=ai-panel]');
    const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/v1/ai/insights');
    await panel.getByRole('button', { name: 'Show' }).click();
    const response = await answered;
    expect(response.request().postDataJSON()).toEqual({ feature: 'customer_summary' });
    const body = await response.json();
    if (response.ok()) {
      // Once the insights route answers: its summary, or its unavailability.
      const expected = body.data.available ? body.data.result.summary : 'AI unavailable';
      await expect.poll(() => panel.textContent()).toContain(expected);
    } else {
      // Until then it refuses (501), and the panel shows the server's message with Retry.
      const alert = panel.getByRole('alert');
      await alert.waitFor();
      expect(await alert.locator('p').textContent()).toBe(body.error.message);
      const again = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/v1/ai/insights');
      await alert.getByRole('button', { name: 'Retry' }).click();
      expect((await again).status()).toBe(response.status());
    }
    expect(asked).toBe(response.ok() ? 1 : 2);
  });

  it('show "Could not load customers" with Retry when the server fails, and the rows after', async () => {
    await failedListRecovers(page, db, 'customers', '/customers', 'Could not load customers');
  });
});
