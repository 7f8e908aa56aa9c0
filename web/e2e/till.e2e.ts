// Paying before the kitchen and the till's tenders against the real server, on a 390 px phone in Arabic
// and at 1440 px in English: a takeaway held at the point of sale, paid at the cashier and sent to the
// kitchen from there; a reopened order left at what it had paid, closed at the cashier; a card payment
// that takes the due unless the cashier writes another amount; and a split chosen at the point of sale,
// which goes to the cashier and is paid there part by part, each part by its own tender.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { Page } from 'playwright-core';
import { launch, type LaunchOptions } from './browser';
import { firstValue, inArabic, langDir, sidewaysScroll, signIn, smallControls, userWithCodes } from './pages';
import { server } from './server';

const url = (path: string) => server.base + path;
const mark = `Tl${Date.now().toString(36)}`;

let db: pg.Client;
const one = (sql: string, params: unknown[] = []) => firstValue(db, sql, params);

const words = {
  en: {
    takeaway: 'Takeaway', search: 'Search menu', add: /Add to Order/, cart: /^Cart/, hold: 'Hold', pay: 'Pay',
    complete: 'Complete Payment', split: 'Split', send: 'Send to kitchen', sent: 'Sent to the kitchen',
    splitHere: 'Split at the cashier', exact: 'Exact', newSale: 'New sale', close: 'Close order',
  },
  ar: {
    takeaway: 'سفري', search: 'البحث في القائمة', add: /إضافة إلى الطلب/, cart: /^السلة/, hold: 'تعليق', pay: 'دفع',
    complete: 'إتمام الدفع', split: 'تقسيم', send: 'إرسال إلى المطبخ', sent: 'أُرسل إلى المطبخ',
    splitHere: 'التقسيم لدى الكاشير', exact: 'المبلغ المضبوط', newSale: 'بيع جديد', close: 'إغلاق الطلب',
  },
};
type Words = (typeof words)['en'];

const screens: { name: string; lang: 'en' | 'ar'; opts: LaunchOptions }[] = [
  { name: 'a 390 px phone in Arabic', lang: 'ar', opts: { phone: true } },
  { name: '1440 px in English', lang: 'en', opts: { viewport: { width: 1440, height: 900 } } },
];

beforeAll(async () => {
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  const station = await one(
    `INSERT INTO kitchen_stations (branch_id, name) SELECT id, $1 FROM branches LIMIT 1 RETURNING id`, [`Grill ${mark}`]);
  await db.query(`INSERT INTO products (branch_id, name, price, station_id) SELECT id, $1, 10, $2 FROM branches LIMIT 1`,
    [`Burger ${mark}`, station]);
  // A till that may send to the kitchen, besides taking orders and money.
  await userWithCodes(db, `till-${mark}`, ['pos.view', 'products.view', 'restaurant.view', 'orders.view',
    'orders.create', 'orders.edit', 'orders.fire', 'payment.collect']);
});

afterAll(async () => {
  await db?.end();
});

// A signed-in page on its own screen, in the screen's language, closed after the steps.
async function onScreen(screen: (typeof screens)[number], steps: (page: Page, w: Words) => Promise<void>) {
  const run = async () => {
    const browser = await launch(screen.opts);
    try {
      const page = await browser.context.newPage();
      await signIn(page, `till-${mark}`);
      await steps(page, words[screen.lang]);
    } finally {
      await browser.close();
    }
  };
  await (screen.lang === 'ar' ? inArabic(db, run) : run());
}

// Nothing scrolls sideways and, on the phone, every control is a 44 px target.
async function fits(page: Page, phone: boolean) {
  expect(await sidewaysScroll(page)).toBe(0);
  if (phone) expect(await smallControls(page)).toEqual([]);
}

// A takeaway cart of one burger for the customer, its details filled in and the cart open.
async function takeawayCart(page: Page, w: Words, phone: boolean, customer: string) {
  await page.goto(url('/pos'));
  await page.getByRole('tab', { name: w.takeaway }).click();
  await page.getByLabel(w.search).fill(mark);
  await page.locator('[data-testid=menu-item]', { hasText: `Burger ${mark}` }).click();
  const drawer = page.getByRole('dialog');
  await drawer.getByRole('button', { name: w.add }).click();
  await drawer.waitFor({ state: 'detached' });
  if (phone) await page.getByTestId('cart-bar').getByRole('button', { name: w.cart }).click();
  await page.locator('#pos-cart input[name=customer_name]').fill(customer);
}

const toastText = (page: Page) => page.locator('.toast-message').last().textContent();
const orderOf = (customer: string) => one(`SELECT id FROM orders WHERE customer_name = $1`, [customer]);
// Status, lines, tickets, paid of total and whether closed, as one text.
const stateOf = (id: string) => one(
  `SELECT o.status || ' | ' || (SELECT string_agg(i.status, ',') FROM order_items i WHERE i.order_id = o.id) || ' | ' ||
          COALESCE((SELECT string_agg(k.status, ',') FROM kitchen_tickets k WHERE k.order_id = o.id), '-') || ' | ' ||
          to_char(o.paid_amount, 'FM990.00') || '/' || to_char(o.total, 'FM990.00') || ' | ' ||
          CASE WHEN o.closed_at IS NULL THEN 'open' ELSE 'closed' END
     FROM orders o WHERE o.id = $1`, [id]);

describe('paying before the kitchen', () => {
  it.each(screens)('on $name, a takeaway held at the till is paid at the cashier and then sent', (screen) =>
    onScreen(screen, async (page, w) => {
      const phone = screen.opts.phone === true;
      if (screen.lang === 'ar') await expect.poll(() => langDir(page)).toBe('ar rtl');
      const customer = `Held ${screen.lang} ${mark}`;
      await takeawayCart(page, w, phone, customer);
      await page.locator('#pos-cart').getByRole('button', { name: w.hold, exact: true }).click();
      await page.getByRole('dialog').getByRole('button', { name: w.hold, exact: true }).click();
      await expect.poll(() => page.getByTestId('cart-line').count()).toBe(0);
      const id = await orderOf(customer);
      expect(await stateOf(id)).toBe('held | new | - | 0.00/11.35 | open');

      await page.goto(url('/pos/cashier'));
      const orderNo = await one(`SELECT order_no FROM orders WHERE id = $1`, [id]);
      await page.locator('tr').filter({ has: page.getByText(`#${orderNo}`, { exact: true }) }).click();
      const panel = page.getByTestId('cashier-order');
      await panel.getByTestId('cashier-unsent').waitFor();
      await panel.locator('input[name=entry]').fill('20');
      await fits(page, phone);
      await panel.getByRole('button', { name: w.complete }).click();
      await panel.getByTestId('cashier-paid').waitFor();
      expect(await stateOf(id)).toBe('completed | new | - | 11.35/11.35 | closed');

      // Paid, and still not cooked: it stays paid and is sent, from the cashier or, once the cashier has
      // moved on, from the order's own page.
      if (screen.lang === 'en') {
        await panel.getByRole('button', { name: w.send }).click();
        await panel.getByTestId('cashier-unsent').waitFor({ state: 'detached' });
        await expect.poll(() => toastText(page)).toBe(w.sent);
      } else {
        await page.goto(url(`/orders/${id}`));
        await page.getByTestId('action-fire').click();
        await page.getByTestId('action-fire').waitFor({ state: 'detached' });
      }
      expect(await stateOf(id)).toBe('completed | sent | new | 11.35/11.35 | closed');
      await fits(page, phone);
    }));
});

describe('closing a reopened order', () => {
  it.each([...screens, { name: '1024 px in Arabic', lang: 'ar' as const, opts: { viewport: { width: 1024, height: 768 } } }])(
    'on $name, the cashier lists one left at what it had paid and closes it', (screen) =>
      onScreen(screen, async (page, w) => {
        const phone = screen.opts.phone === true;
        const customer = `Reopened ${screen.lang} ${mark} ${screen.opts.phone ? 'p' : screen.opts.viewport?.width}`;
        await takeawayCart(page, w, phone, customer);
        await page.locator('#pos-cart').getByRole('button', { name: w.pay, exact: true }).click();
        const dialog = page.getByRole('dialog');
        await dialog.locator('select[name=method]').selectOption('card');
        await dialog.getByRole('button', { name: w.complete }).click();
        await dialog.getByTestId('pos-paid').waitFor();
        const id = await orderOf(customer);
        // Reopened, as the order view does, and left at what it had paid.
        await db.query(`UPDATE orders SET status = 'open', closed_at = NULL WHERE id = $1`, [id]);

        await page.goto(url('/pos/cashier'));
        const orderNo = await one(`SELECT order_no FROM orders WHERE id = $1`, [id]);
        await page.locator('tr').filter({ has: page.getByText(`#${orderNo}`, { exact: true }) }).click();
        const panel = page.getByTestId('cashier-order');
        await panel.getByTestId('cashier-nothing-due').waitFor();
        await fits(page, phone);
        await panel.getByRole('button', { name: w.close }).click();
        await panel.getByTestId('cashier-paid').waitFor();
        expect(await stateOf(id)).toBe('completed | sent | new | 11.35/11.35 | closed');
        expect(await one(`SELECT count(*) FROM payments WHERE order_id = $1`, [id])).toBe('1');
      }));
});

describe('the till\'s tenders', () => {
  it.each(screens)('on $name, a card takes the due unless changed, and a split is paid at the cashier part by part', (screen) =>
    onScreen(screen, async (page, w) => {
      const phone = screen.opts.phone === true;
      const dialog = page.getByRole('dialog');
      const card = `Card ${screen.lang} ${mark}`;
      await takeawayCart(page, w, phone, card);
      await page.locator('#pos-cart').getByRole('button', { name: w.pay, exact: true }).click();
      await dialog.getByTestId('pos-due').waitFor();
      await dialog.locator('select[name=method]').selectOption('card');
      const amount = dialog.locator('input[name=amount]');
      expect(await amount.inputValue()).toBe('11.35');
      await fits(page, phone);
      // Another amount written by hand is what the card pays; the rest is still due, and the card then
      // takes it as it stands.
      await amount.fill('5');
      await dialog.getByRole('button', { name: w.complete }).click();
      await dialog.getByTestId('pos-partial').waitFor();
      await dialog.getByRole('button', { name: w.exact }).click();
      expect(await amount.inputValue()).toBe('6.35');
      await amount.fill('');
      await dialog.getByRole('button', { name: w.complete }).click();
      await dialog.getByTestId('pos-paid').waitFor();
      const cardOrder = await orderOf(card);
      expect(await one(`SELECT string_agg(method || ' ' || amount, ', ' ORDER BY created_at) FROM payments WHERE order_id = $1`,
        [cardOrder])).toBe('card 5.0000, card 6.3500');
      // Sent to the kitchen as the payment was taken.
      expect(await stateOf(cardOrder)).toBe('completed | sent | new | 11.35/11.35 | closed');
      await dialog.getByRole('button', { name: w.newSale }).click();
      await dialog.waitFor({ state: 'detached' });

      const split = `Split ${screen.lang} ${mark}`;
      await takeawayCart(page, w, phone, split);
      await page.locator('#pos-cart').getByRole('button', { name: w.pay, exact: true }).click();
      await dialog.getByTestId('pos-due').waitFor();
      await dialog.locator('select[name=method]').selectOption('split');
      await dialog.getByTestId('pos-split').waitFor();
      await dialog.getByRole('button', { name: w.splitHere }).click();
      await page.waitForURL((u) => u.pathname === '/pos/cashier');
      const panel = page.getByTestId('cashier-order');
      await expect.poll(async () => (await panel.getByTestId('cashier-due').textContent()) ?? '').toContain('11.35');
      expect(await panel.getByRole('radio', { name: w.split }).getAttribute('aria-checked')).toBe('true');
      await panel.locator('select[name=split_tender]').selectOption('card');
      await panel.locator('input[name=entry]').fill('4');
      await fits(page, phone);
      await panel.getByRole('button', { name: w.complete }).click();
      await panel.getByTestId('cashier-partial').waitFor();
      await expect.poll(async () => (await panel.getByTestId('cashier-due').textContent()) ?? '').toContain('7.35');
      await panel.locator('select[name=split_tender]').selectOption('cash');
      await panel.getByRole('button', { name: w.exact }).click();
      await panel.getByRole('button', { name: w.complete }).click();
      await panel.getByTestId('cashier-paid').waitFor();

      const splitOrder = await orderOf(split);
      // Two payments by the tenders that paid them, in one group; none is stored as a "split".
      expect(await one(`SELECT string_agg(method || ' ' || amount, ', ' ORDER BY created_at) FROM payments WHERE order_id = $1`,
        [splitOrder])).toBe('card 4.0000, cash 7.3500');
      expect(await one(`SELECT count(DISTINCT split_group) || ' ' || count(split_group) FROM payments WHERE order_id = $1`,
        [splitOrder])).toBe('1 2');
      expect(await one(`SELECT count(*) FROM payments WHERE method = 'split'`)).toBe('0');
      expect(await stateOf(splitOrder)).toBe('completed | sent | new | 11.35/11.35 | closed');
    }));
});
