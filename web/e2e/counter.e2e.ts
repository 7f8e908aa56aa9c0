// The counter's pages at the widths staff hold them, in English and Arabic: the point of sale on a 390 px
// phone (the menu first, the cart a bar that opens over it), side by side at 1024 and 1440 px with
// nothing spilling out of the cart, and on touch screens the kitchen display's filters and the order
// list's numbers as 44 px targets.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { Page } from 'playwright-core';
import { join } from 'node:path';
import { launch, screenshotDir, type LaunchOptions } from './browser';
import { apiAs, firstValue, inArabic, sidewaysScroll, signIn, smallControls } from './pages';
import { server } from './server';

const url = (path: string) => server.base + path;
const mark = `Ct${Date.now().toString(36)}`;

let db: pg.Client;
const one = (sql: string, params: unknown[] = []) => firstValue(db, sql, params);
const langs = ['en', 'ar'] as const;
const inLang = (lang: (typeof langs)[number], steps: () => Promise<void>) => (lang === 'ar' ? inArabic(db, steps) : steps());

beforeAll(async () => {
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  const station = await one(
    `INSERT INTO kitchen_stations (branch_id, name, sort_order) SELECT id, $1, -2000 FROM branches LIMIT 1 RETURNING id`,
    [`Pass ${mark}`]);
  for (let i = 1; i <= 8; i++) {
    await db.query(`INSERT INTO products (branch_id, name, price, station_id) SELECT id, $1, 9.5, $2 FROM branches LIMIT 1`,
      [`Flatbread with a long name ${i} ${mark}`, station]);
  }
});

afterAll(async () => {
  await db?.end();
});

// A signed-in page of its own browser, closed after the steps.
async function withPage(opts: LaunchOptions, steps: (page: Page) => Promise<void>) {
  const browser = await launch(opts);
  try {
    const page = await browser.context.newPage();
    await signIn(page, 'admin');
    await steps(page);
  } finally {
    await browser.close();
  }
}

const shot = (page: Page, name: string) =>
  page.screenshot({ path: join(screenshotDir(server.screenshots), `counter-${name}.png`) });

async function openPos(page: Page) {
  await page.goto(url('/pos'));
  await page.getByLabel(/Search menu|البحث في القائمة/).fill(mark);
  await expect.poll(() => page.locator('[data-testid=menu-item]').count()).toBe(8);
}

// The menu tiles in view that something else covers (the tile is not what lies under its centre).
const coveredTiles = (page: Page) => page.$$eval('[data-testid=menu-item]', (tiles) => tiles.filter((tile) => {
  const r = tile.getBoundingClientRect();
  if (r.bottom <= 0 || r.top >= window.innerHeight) return false;
  const y = Math.min(Math.max(r.top + r.height / 2, 1), window.innerHeight - 1);
  const hit = document.elementFromPoint(r.left + r.width / 2, y);
  return !hit || !tile.contains(hit);
}).map((tile) => tile.textContent));

describe('the point of sale on a phone', () => {
  it.each(langs)('in %s puts the menu first and the cart in a bar that opens over it', (lang) => inLang(lang, () =>
    withPage({ phone: true }, async (page) => {
      await openPos(page);
      const bar = page.getByTestId('cart-bar');
      const cart = page.locator('#pos-cart');
      expect(await cart.isVisible()).toBe(false);
      expect(await coveredTiles(page)).toEqual([]);
      expect(await bar.getByTestId('bar-total').isVisible()).toBe(true);
      expect(await bar.getByRole('button', { name: /^(Pay|دفع)$/ }).isVisible()).toBe(true);
      expect(await sidewaysScroll(page)).toBe(0);
      expect(await smallControls(page)).toEqual([]);
      await shot(page, `pos-390-${lang}`);

      await page.locator('[data-testid=menu-item]').first().tap();
      const drawer = page.getByRole('dialog');
      await drawer.getByRole('button', { name: /Add to Order|إضافة إلى الطلب/ }).waitFor();
      expect(await smallControls(page)).toEqual([]);
      await drawer.getByRole('button', { name: /Add to Order|إضافة إلى الطلب/ }).tap();
      await drawer.waitFor({ state: 'detached' });
      await expect.poll(() => bar.getByTestId('bar-total').textContent()).toContain('10.31');

      // Open, the cart lies over the menu with the bar, its total and Pay still in view.
      await bar.getByRole('button', { name: /Cart|السلة/ }).tap();
      await cart.getByTestId('cart-line').waitFor();
      expect(await bar.getByRole('button', { name: /^(Pay|دفع)$/ }).isVisible()).toBe(true);
      const [sheet, strip] = await Promise.all([cart.boundingBox(), bar.boundingBox()]);
      expect(sheet!.y + sheet!.height).toBeLessThanOrEqual(strip!.y + 1);
      expect(sheet!.width).toBeGreaterThan(380);
      expect(await sidewaysScroll(page)).toBe(0);
      expect(await smallControls(page)).toEqual([]);
      await shot(page, `pos-390-${lang}-cart`);
      await bar.getByRole('button', { name: /Cart|السلة/ }).tap();
      expect(await cart.isVisible()).toBe(false);
    })));
});

describe('the point of sale on a tablet and a desktop', () => {
  const cases = [[1024, 'en'], [1024, 'ar'], [1440, 'en']] as const;
  it.each(cases)('at %i px in %s shows the menu and the cart side by side, nothing spilling', (width, lang) => inLang(lang, () =>
    withPage({ viewport: { width, height: 900 } }, async (page) => {
      await openPos(page);
      const cart = page.locator('#pos-cart');
      const menu = page.getByTestId('menu');
      const [c, m] = await Promise.all([cart.boundingBox(), menu.boundingBox()]);
      // Side by side: the cart beside the menu, after it in the reading direction.
      if (lang === 'ar') expect(c!.x + c!.width).toBeLessThanOrEqual(m!.x);
      else expect(m!.x + m!.width).toBeLessThanOrEqual(c!.x);
      expect(await bar(page).isVisible()).toBe(false);
      for (const tab of [/Dine In|تناول في المطعم/, /Takeaway|سفري/]) {
        await page.getByRole('tab', { name: tab }).click();
        expect(await spills(page), String(tab)).toEqual([]);
      }
      expect(await sidewaysScroll(page)).toBe(0);
      await shot(page, `pos-${width}-${lang}`);
    })));
});

const bar = (page: Page) => page.getByTestId('cart-bar');

// The cart's fields and buttons that reach past the cart's card.
const spills = (page: Page) => page.$$eval('#pos-cart :is(input, select, button)', (els) => {
  const card = document.getElementById('pos-cart')!.getBoundingClientRect();
  return els.filter((el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && (r.left < card.left - 0.5 || r.right > card.right + 0.5);
  }).map((el) => `${el.getAttribute('name') ?? el.textContent} ${Math.round(el.getBoundingClientRect().width)}`);
});

describe('touch targets', () => {
  it.each(langs)('in %s: the kitchen display\'s filters and the order list\'s numbers take a thumb', (lang) => inLang(lang, () =>
    withPage({ phone: true }, async (page) => {
      const context = page.context();
      const product = await one(`SELECT id FROM products WHERE name LIKE $1 LIMIT 1`, [`%${mark}`]);
      const res = await apiAs<{ id: string; order_no: string }>(context, 'POST', '/orders',
        { dining_option: 'takeaway', customer_name: `Guest ${mark}`, items: [{ product_id: product, quantity: 1 }] });
      expect((await apiAs(context, 'POST', `/orders/${res.data.id}/fire`, {})).status).toBe(200);

      await page.goto(url('/kitchen/kds'));
      await page.locator('[data-state=board]').waitFor();
      for (const filter of ['dining-filter', 'priority-filter']) {
        const box = await page.getByTestId(filter).boundingBox();
        expect(Math.min(box!.width, box!.height), filter).toBeGreaterThanOrEqual(44);
      }
      expect(await smallControls(page)).toEqual([]);
      expect(await sidewaysScroll(page)).toBe(0);

      await page.goto(url('/orders'));
      const number = page.getByRole('link', { name: res.data.order_no, exact: true });
      const box = await number.boundingBox();
      expect(box!.height).toBeGreaterThanOrEqual(44);
      expect(await sidewaysScroll(page)).toBe(0);
    })));
});
