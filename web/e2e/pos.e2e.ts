// The point of sale, the cashier and the order view's money actions against the real server: a takeaway
// sale paid in cash with change, a second round on a table's order from the table map's link, sales
// rung one after another however the payment dialog closes, the cart's own order priced by the server,
// a split then a full payment with the receipt, a refund, a refunded order's paid, refunded and net,
// Discount, Collect Payment, Void and Refund on the order view, and the till and cashier in Arabic (the
// bound cart's figures and a refunded order's net in both languages).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { BrowserContext, Page } from 'playwright-core';
import { launch } from './browser';
import { apiAs, firstValue, inArabic, langDir, sidewaysScroll, signIn, smallControls, userWithCodes } from './pages';
import { server } from './server';

const url = (path: string) => server.base + path;
const mark = `Pq${Date.now().toString(36)}`;

let browser: { context: BrowserContext; close: () => Promise<void> };
let db: pg.Client;
let page: Page;
let product = '';

const one = (sql: string, params: unknown[] = []) => firstValue(db, sql, params);
const langs = ['en', 'ar'] as const;
const inLang = (lang: (typeof langs)[number], steps: () => Promise<void>) => (lang === 'ar' ? inArabic(db, steps) : steps());
// The till's and the cashier's words, as each language shows them.
const words = {
  en: { search: 'Search menu', more: 'More of it', add: /Add to Order/, pay: 'Pay', complete: 'Complete Payment', close: 'Close', newSale: 'New sale', refund: 'Refund',
    remaining: 'Remaining due', collect: 'Collect Payment' },
  ar: { search: 'البحث في القائمة', more: 'المزيد منه', add: /إضافة إلى الطلب/, pay: 'دفع', complete: 'إتمام الدفع', close: 'إغلاق', newSale: 'بيع جديد', refund: 'استرداد',
    remaining: 'المتبقي', collect: 'تحصيل الدفع الآن' },
};
// The amount a money text shows, without its symbol or marks ('' when there is none).
const figure = (text: string | null) => text?.match(/\d[\d,]*\.\d+/)?.[0] ?? '';

// Through the real API, as whoever the browser is signed in as.
const api = (method: string, path: string, body?: unknown) =>
  apiAs<Record<string, string>>(browser.context, method, path, body);

async function newTable(): Promise<string> {
  return one(
    `WITH f AS (INSERT INTO floors (branch_id, name) SELECT id, $1 FROM branches LIMIT 1 RETURNING id),
          s AS (INSERT INTO sections (floor_id, name) SELECT id, 'Main' FROM f RETURNING id)
     INSERT INTO tables (section_id, name, status) SELECT id, $2, 'available' FROM s RETURNING id`,
    [`Floor ${mark}`, `T-${mark}-${Math.random().toString(36).slice(2, 6)}`],
  );
}

// A dine-in order of 2 × 10.00 (23.70 under the seeded settings).
async function dineIn(): Promise<{ id: string; order_no: string }> {
  const res = await api('POST', '/orders', {
    dining_option: 'dine_in', table_id: await newTable(), items: [{ product_id: product, quantity: 2 }],
  });
  expect(res.status).toBe(201);
  return { id: res.data.id!, order_no: res.data.order_no! };
}

const toastText = () => page.locator('.toast-message').last().textContent();
// The cashier's row of one order number, matched whole (numbers may contain each other: 15, 150).
const rowOf = (orderNo: string) => page.locator('tr').filter({ has: page.getByText(`#${orderNo}`, { exact: true }) });

beforeAll(async () => {
  browser = await launch({ viewport: { width: 1440, height: 900 } });
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  product = await one(
    `INSERT INTO products (branch_id, name, price) SELECT id, $1, 10 FROM branches LIMIT 1 RETURNING id`,
    [`Lemonade ${mark}`],
  );
  // A cashier without orders.fire: Pay takes the money as written, without sending to the kitchen.
  await userWithCodes(db, `cashier-${mark}`, ['pos.view', 'products.view', 'restaurant.view', 'orders.view',
    'orders.create', 'orders.edit', 'payment.collect', 'payments.refund', 'discount.apply']);
  page = await browser.context.newPage();
  await signIn(page, `cashier-${mark}`);
});

afterAll(async () => {
  await browser?.close();
  await db?.end();
});

async function addToCart(qtyPlus = 0, on: Page = page, w: (typeof words)['en'] = words.en) {
  await on.getByLabel(w.search).fill(mark);
  await on.locator('[data-testid=menu-item]', { hasText: `Lemonade ${mark}` }).click();
  const drawer = on.getByRole('dialog');
  await drawer.getByRole('button', { name: w.add }).waitFor();
  for (let i = 0; i < qtyPlus; i++) await drawer.getByRole('button', { name: w.more }).click();
  await drawer.getByRole('button', { name: w.add }).click();
  await drawer.waitFor({ state: 'detached' });
}

// Each order of these customers with its status, lines and payments, as one text per order.
async function sales(names: string[]): Promise<string[]> {
  const r = await db.query(
    `SELECT o.customer_name || ': ' || o.status || ' | ' ||
            (SELECT string_agg(i.name || ' x' || i.quantity::int, ', ') FROM order_items i WHERE i.order_id = o.id) || ' | ' ||
            (SELECT string_agg(p.method || ' ' || p.amount || ' change ' || p.change_due, ', ' ORDER BY p.created_at)
               FROM payments p WHERE p.order_id = o.id) AS sale
       FROM orders o WHERE o.customer_name = ANY($1) ORDER BY o.created_at`, [names]);
  return r.rows.map((row) => row.sale as string);
}

// The cart as a new sale finds it: no line, no order, no customer or table.
async function expectNewSale(on: Page = page) {
  await expect.poll(() => on.getByTestId('cart-line').count()).toBe(0);
  expect(await on.getByTestId('bound-order').count()).toBe(0);
  const who = on.locator('#pos-cart').locator('input[name=customer_name], select[name=table]');
  expect(await who.inputValue()).toBe('');
}

describe('point of sale', () => {
  it('sells a takeaway order for cash and gives change', async () => {
    await page.goto(url('/pos'));
    await page.getByRole('tab', { name: 'Takeaway' }).click();
    await addToCart(1);
    expect(await page.getByTestId('est-subtotal').textContent()).toContain('20.00');
    expect(await page.getByTestId('est-packaging').textContent()).toContain('0.50');
    expect(await page.getByTestId('est-tax').textContent()).toContain('1.70');
    expect(await page.getByTestId('est-total').textContent()).toContain('22.20');
    // Send / Fire needs a code this cashier lacks: shown, but disabled.
    expect(await page.getByRole('button', { name: 'Send / Fire' }).isDisabled()).toBe(true);

    await page.getByRole('button', { name: 'Pay', exact: true }).click();
    await expect.poll(toastText).toBe('Customer name is required');
    await page.locator('input[name=customer_name]').fill(`Takeaway ${mark}`);
    await page.getByRole('button', { name: 'Pay', exact: true }).click();
    const dialog = page.getByRole('dialog');
    await expect.poll(() => dialog.getByTestId('pos-due').textContent()).toContain('22.20');
    await dialog.getByRole('button', { name: 'Complete Payment' }).click();
    await expect.poll(toastText).toBe('Enter an amount tendered');
    await dialog.locator('input[name=amount_tendered]').fill('50');
    expect(await dialog.getByTestId('pos-change-preview').textContent()).toContain('27.80');
    await dialog.getByRole('button', { name: 'Complete Payment' }).click();
    await expect.poll(() => dialog.getByTestId('pos-change').textContent()).toContain('27.80');

    const order = await one(`SELECT id FROM orders WHERE customer_name = $1`, [`Takeaway ${mark}`]);
    expect(await one(`SELECT status || ' ' || paid_amount || ' ' || total FROM orders WHERE id = $1`, [order]))
      .toBe('completed 22.2000 22.2000');
    expect(await one(`SELECT method || ' ' || amount || ' ' || change_due FROM payments WHERE order_id = $1`, [order]))
      .toBe('cash 22.2000 27.8000');
    await dialog.getByRole('button', { name: 'Go to Cashier' }).click();
    await page.waitForURL((u) => u.pathname === '/pos/cashier');
  });

  it('adds a second round to the table\'s order from the table map\'s link', async () => {
    const first = await dineIn();
    const table = await one(`SELECT table_id FROM orders WHERE id = $1`, [first.id]);
    await page.goto(url(`/pos?table=${table}&order=${first.id}`));
    // The table is occupied now, and still the chosen one.
    await expect.poll(() => page.locator('select[name=table]').inputValue()).toBe(table);
    await addToCart();
    await page.getByRole('button', { name: 'Pay', exact: true }).click();
    const dialog = page.getByRole('dialog');
    // The server's price of the whole order with the service charge, not the cart's estimate.
    await expect.poll(() => dialog.getByTestId('pos-due').textContent()).toContain('35.55');
    expect(await one(`SELECT count(*) FROM order_items WHERE order_id = $1`, [first.id])).toBe('2');
    expect(await one(`SELECT count(*) FROM orders WHERE table_id = $1`, [table])).toBe('1');
    await dialog.getByRole('button', { name: 'Close' }).click();
  });
});

describe('a till through a shift', () => {
  it('rings three sales in a row, however the payment dialog is closed', async () => {
    const names = [1, 2, 3].map((n) => `Sale ${n} ${mark}`);
    await page.goto(url('/pos'));
    await page.getByRole('tab', { name: 'Takeaway' }).click();
    const dialog = page.getByRole('dialog');
    const ring = async (name: string, qtyPlus: number) => {
      await addToCart(qtyPlus);
      await page.locator('input[name=customer_name]').fill(name);
      await page.getByRole('button', { name: 'Pay', exact: true }).click();
      await dialog.getByTestId('pos-due').waitFor();
    };
    // Cash with what was tendered; another tender with the due it takes unless changed.
    const take = async (method: string, tendered?: string) => {
      await dialog.locator('select[name=method]').selectOption(method);
      if (tendered !== undefined) await dialog.locator('input[name=amount_tendered]').fill(tendered);
      await dialog.getByRole('button', { name: 'Complete Payment' }).click();
    };

    // Cash with change, closed with its ×: 10.00 + 0.50 packaging + 0.85 tax.
    await ring(names[0]!, 0);
    await take('cash', '20');
    await expect.poll(() => dialog.getByTestId('pos-change').textContent()).toContain('8.65');
    await dialog.getByRole('button', { name: 'Close' }).click();
    await expectNewSale();

    // Card, closed with Escape.
    await ring(names[1]!, 1);
    expect(await dialog.getByTestId('pos-due').textContent()).toContain('22.20');
    await take('card');
    await dialog.getByTestId('pos-paid').waitFor();
    await page.keyboard.press('Escape');
    await expectNewSale();

    // Split: part in cash, which keeps the order and shows what is still due, then the rest by card;
    // closed with a click on the backdrop.
    await ring(names[2]!, 0);
    await take('cash', '5');
    await dialog.getByTestId('pos-partial').waitFor();
    expect(await dialog.getByTestId('pos-due').textContent()).toContain('6.35');
    await take('card');
    await dialog.getByTestId('pos-paid').waitFor();
    await page.mouse.click(5, 450);
    await dialog.waitFor({ state: 'detached' });
    await expectNewSale();

    const lemonade = `Lemonade ${mark}`;
    expect(await sales(names)).toEqual([
      `${names[0]}: completed | ${lemonade} x1 | cash 11.3500 change 8.6500`,
      `${names[1]}: completed | ${lemonade} x2 | card 22.2000 change 0.0000`,
      `${names[2]}: completed | ${lemonade} x1 | cash 5.0000 change 0.0000, card 6.3500 change 0.0000`,
    ]);
  });

  it.each(langs)('in %s shows the order\'s own priced figures once the cart has one, and charges what it shows', (lang) => inLang(lang, async () => {
    const w = words[lang];
    const saved = await db.query(`SELECT key, value FROM settings WHERE key IN ('taxes', 'service_charge')`);
    const put = (key: string, value: unknown) => db.query(`UPDATE settings SET value = $2::jsonb WHERE key = $1`, [key, JSON.stringify(value)]);
    await put('taxes', [{ id: 'vat-5', name: 'VAT', rate: 5, type: 'exclusive', applies_to: ['all'] }]);
    await put('service_charge', { enabled: true, name: 'Service', rate: 12, amount: null, applies_to: ['dine_in'], taxable: false });
    try {
      const table = await newTable();
      await page.goto(url('/pos'));
      await expect.poll(() => page.locator('select[name=table] option').count()).toBeGreaterThan(1);
      await page.locator('select[name=table]').selectOption(table);
      await addToCart(1, page, w);
      // No order yet: the labelled estimate.
      expect(figure(await page.getByTestId('est-total').textContent())).toBe('21.70');

      await page.getByRole('button', { name: w.pay, exact: true }).click();
      const dialog = page.getByRole('dialog');
      await expect.poll(async () => figure(await dialog.getByTestId('pos-due').textContent())).toBe('23.40');
      await dialog.locator('input[name=amount_tendered]').fill('10');
      await dialog.getByRole('button', { name: w.complete }).click();
      await dialog.getByTestId('pos-partial').waitFor();
      await dialog.getByRole('button', { name: w.close }).click();

      // The cart's order: 20.00, 12 % service 2.40, 5 % tax 1.00, 23.40, of which 10.00 paid.
      const order = await one(`SELECT id FROM orders WHERE table_id = $1`, [table]);
      const stored = await one(
        `SELECT to_char(subtotal, 'FM990.00') || ' ' || to_char(service_charge, 'FM990.00') || ' ' ||
                to_char(tax_total, 'FM990.00') || ' ' || to_char(total, 'FM990.00') FROM orders WHERE id = $1`, [order]);
      expect(stored).toBe('20.00 2.40 1.00 23.40');
      const shown = async () => (await Promise.all(['cart-subtotal', 'cart-service', 'cart-tax', 'cart-total']
        .map((id) => page.getByTestId(id).textContent()))).map(figure).join(' ');
      await expect.poll(shown).toBe(stored);
      expect(await page.getByTestId('estimate').count()).toBe(0);
      await expect.poll(async () => figure(await page.getByTestId('cart-due').textContent())).toBe('13.40');

      await page.getByRole('button', { name: w.pay, exact: true }).click();
      await expect.poll(async () => figure(await dialog.getByTestId('pos-due').textContent())).toBe('13.40');
      await dialog.locator('select[name=method]').selectOption('card');
      expect(await dialog.locator('input[name=amount]').inputValue()).toBe('13.40');
      await dialog.getByRole('button', { name: w.complete }).click();
      await dialog.getByTestId('pos-paid').waitFor();
      expect(await one(`SELECT to_char(sum(amount), 'FM990.00') FROM payments WHERE order_id = $1`, [order])).toBe('23.40');
      expect(await one(`SELECT status FROM orders WHERE id = $1`, [order])).toBe('completed');
      await dialog.getByRole('button', { name: w.newSale }).click();
      await expectNewSale();
    } finally {
      for (const row of saved.rows) await put(row.key as string, row.value);
    }
  }));
});

describe('the till on a phone, in Arabic', () => {
  it('puts the menu first and the cart in a bar with its total and Pay, and rings two sales in a row', () => inArabic(db, async () => {
    const phone = await launch({ phone: true });
    try {
      const p = await phone.context.newPage();
      await signIn(p, `cashier-${mark}`);
      await p.goto(url('/pos'));
      await expect.poll(() => langDir(p)).toBe('ar rtl');
      await p.getByRole('tab', { name: 'سفري' }).click();
      const bar = p.getByTestId('cart-bar');
      const cart = p.locator('#pos-cart');
      const dialog = p.getByRole('dialog');
      const names = [`جوال 1 ${mark}`, `جوال 2 ${mark}`];

      await p.locator('[data-testid=menu-item]').first().waitFor();
      // The menu has the screen; the cart waits in the bar, its total and Pay in view.
      expect(await cart.isVisible()).toBe(false);
      expect(await bar.getByRole('button', { name: 'دفع', exact: true }).isVisible()).toBe(true);
      expect(await sidewaysScroll(p)).toBe(0);
      expect(await smallControls(p)).toEqual([]);

      for (const [i, name] of names.entries()) {
        await addToCart(i, p, words.ar);
        await expect.poll(() => bar.getByTestId('bar-total').textContent()).toContain(i === 0 ? '11.35' : '22.20');
        await bar.getByRole('button', { name: /السلة/ }).click();
        await cart.locator('input[name=customer_name]').waitFor();
        expect(await sidewaysScroll(p)).toBe(0);
        expect(await smallControls(p)).toEqual([]);
        await cart.locator('input[name=customer_name]').fill(name);
        await bar.getByRole('button', { name: 'دفع', exact: true }).click();
        await dialog.getByTestId('pos-due').waitFor();
        expect(await smallControls(p)).toEqual([]);
        await dialog.locator('input[name=amount_tendered]').fill('50');
        await dialog.getByRole('button', { name: 'إتمام الدفع' }).click();
        await dialog.getByTestId('pos-paid').waitFor();
        // The first closed with New sale, the second with its ×.
        await dialog.getByRole('button', { name: i === 0 ? 'بيع جديد' : 'إغلاق' }).click();
        await dialog.waitFor({ state: 'detached' });
        await expect.poll(() => p.getByTestId('cart-line').count()).toBe(0);
        expect(await p.getByTestId('bound-order').count()).toBe(0);
      }
      const lemonade = `Lemonade ${mark}`;
      expect(await sales(names)).toEqual([
        `${names[0]}: completed | ${lemonade} x1 | cash 11.3500 change 38.6500`,
        `${names[1]}: completed | ${lemonade} x2 | cash 22.2000 change 27.8000`,
      ]);
    } finally {
      await phone.close();
    }
  }));
});

describe('cashier', () => {
  it('takes a split line by card, then the rest in cash, and prints the receipt', async () => {
    const o = await dineIn();
    await page.goto(url('/pos/cashier'));
    await rowOf(o.order_no).click();
    const panel = page.getByTestId('cashier-order');
    await expect.poll(() => panel.getByTestId('cashier-due').textContent()).toContain('23.70');
    await panel.getByRole('radio', { name: 'Split' }).click();
    await panel.locator('select[name=split_tender]').selectOption('card');
    await panel.locator('input[name=entry]').fill('30');
    await panel.getByRole('button', { name: 'Complete Payment' }).click();
    await expect.poll(toastText).toContain('Line exceeds remaining due of');
    await panel.locator('input[name=entry]').fill('10');
    await panel.getByRole('button', { name: 'Complete Payment' }).click();
    await panel.getByTestId('cashier-partial').waitFor();
    await expect.poll(() => panel.getByTestId('cashier-due').textContent()).toContain('13.70');

    await panel.getByRole('radio', { name: 'Cash' }).click();
    await panel.locator('input[name=entry]').fill('50');
    expect(await panel.getByTestId('cashier-change-preview').textContent()).toContain('36.30');
    await panel.getByRole('button', { name: 'Complete Payment' }).click();
    await panel.getByTestId('cashier-paid').waitFor();
    expect(await panel.getByTestId('cashier-paid').textContent()).toContain('Order fully paid — ');
    expect(await panel.getByTestId('cashier-change').textContent()).toContain('36.30');
    expect(await panel.getByRole('button', { name: 'Print' }).count()).toBe(1);
    expect(await panel.getByRole('button', { name: 'WhatsApp' }).isDisabled()).toBe(true);
    expect(await panel.getByTestId('receipt').textContent()).toContain('Restaurant Receipt');
    expect(await panel.getByTestId('receipt').textContent()).toContain('Thank you for your visit!');
    expect(await one(
      `SELECT string_agg(method || ' ' || amount || ' ' || change_due, ', ' ORDER BY created_at) FROM payments WHERE order_id = $1`,
      [o.id])).toBe('card 10.0000 0.0000, cash 13.7000 36.3000');
    // The part is a payment by its tender, in the split's group; the rest is a plain payment.
    expect(await one(
      `SELECT string_agg((split_group IS NOT NULL)::text, ', ' ORDER BY created_at) FROM payments WHERE order_id = $1`,
      [o.id])).toBe('true, false');
    expect(await one(`SELECT status FROM orders WHERE id = $1`, [o.id])).toBe('completed');
    await panel.getByRole('button', { name: 'Done' }).click();
    // Paid in full, the order leaves the cashier's list.
    await expect.poll(() => rowOf(o.order_no).count()).toBe(0);
  });

  it('lists a held order and refunds one of its payments', async () => {
    const o = await dineIn();
    await db.query(`UPDATE orders SET status = 'held' WHERE id = $1`, [o.id]);
    expect((await api('POST', `/orders/${o.id}/payments`, { method: 'card', amount: 10 })).status).toBe(200);
    await page.goto(url('/pos/cashier'));
    await rowOf(o.order_no).click();
    const panel = page.getByTestId('cashier-order');
    await panel.getByRole('button', { name: 'Refund' }).click();
    const dialog = page.getByRole('dialog');
    expect(await dialog.locator('input[name=refund_amount]').inputValue()).toBe('10.00');
    await dialog.locator('input[name=refund_amount]').fill('4');
    await dialog.getByRole('button', { name: 'Refund' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await one(`SELECT amount || ' ' || reason FROM refunds WHERE order_id = $1`, [o.id])).toBe('4.0000 Refund');
    expect(await one(`SELECT status || ' ' || paid_amount FROM orders WHERE id = $1`, [o.id])).toBe('held 6.0000');
    await expect.poll(() => panel.getByTestId('cashier-due').textContent()).toContain('17.70');
  });

  it.each(langs)('in %s shows a refunded order\'s paid, refunded and net, and no amount due', (lang) => inLang(lang, async () => {
    const w = words[lang];
    const o = await dineIn();
    await page.goto(url('/pos/cashier'));
    await rowOf(o.order_no).click();
    const panel = page.getByTestId('cashier-order');
    await panel.locator('input[name=entry]').fill('50');
    await panel.getByRole('button', { name: w.complete }).click();
    await panel.getByTestId('cashier-paid').waitFor();

    await panel.getByRole('button', { name: w.refund }).click();
    const dialog = page.getByRole('dialog');
    await dialog.locator('input[name=refund_amount]').fill('3.50');
    await dialog.getByRole('button', { name: w.refund }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await one(`SELECT status || ' ' || paid_amount FROM orders WHERE id = $1`, [o.id])).toBe('completed 20.2000');
    await expect.poll(async () => figure(await panel.getByTestId('cashier-refunded').textContent())).toBe('3.50');
    expect(figure(await panel.getByTestId('cashier-paid-total').textContent())).toBe('23.70');
    expect(figure(await panel.getByTestId('cashier-net').textContent())).toBe('20.20');
    expect(await panel.getByTestId('cashier-due').count()).toBe(0);

    // The order view says the same, and offers no second charge.
    await page.goto(url(`/orders/${o.id}`));
    await page.locator('[data-state=order]').waitFor();
    expect(figure(await page.getByTestId('card-net').textContent())).toBe('20.20');
    expect(figure(await page.getByTestId('card-refunded').textContent())).toBe('3.50');
    expect(await page.getByTestId('card-due').count()).toBe(0);
    expect(await page.getByTestId('totals').textContent()).not.toContain(w.remaining);
    expect(await page.getByRole('button', { name: w.collect }).count()).toBe(0);
  }));

  it('reads right to left in Arabic', () => inArabic(db, async () => {
    const o = await dineIn();
    await page.goto(url('/pos/cashier'));
    await expect.poll(() => langDir(page)).toBe('ar rtl');
    await rowOf(o.order_no).click();
    const panel = page.getByTestId('cashier-order');
    await panel.getByRole('button', { name: 'إتمام الدفع' }).waitFor();
    expect(await panel.getByRole('radio', { name: 'نقداً' }).getAttribute('aria-checked')).toBe('true');
    expect(await page.getByRole('button', { name: 'طلب جديد' }).count()).toBe(1);
    expect(await panel.getByTestId('cashier-due').textContent()).toContain('23.70');
  }));
});

describe('order view', () => {
  it('discounts, voids a line, collects a payment and refunds it', async () => {
    await browser.context.clearCookies();
    await signIn(page, 'admin');
    const cola = await one(
      `INSERT INTO products (branch_id, name, price) SELECT id, $1, 10 FROM branches LIMIT 1 RETURNING id`,
      [`Cola ${mark}`],
    );
    const res = await api('POST', '/orders', {
      dining_option: 'dine_in', table_id: await newTable(),
      items: [{ product_id: product, quantity: 2 }, { product_id: cola, quantity: 1 }],
    });
    expect(res.status).toBe(201);
    const id = res.data.id!;
    await page.goto(url(`/orders/${id}`));
    await page.locator('[data-state=order]').waitFor();

    await page.locator('tr', { hasText: `Cola ${mark}` }).getByRole('button', { name: 'Void' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Void' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await one(`SELECT string_agg(status, ',' ORDER BY name) FROM order_items WHERE order_id = $1`, [id]))
      .toBe('voided,new');
    await expect.poll(() => page.getByTestId('card-total').textContent()).toContain('23.70');

    await page.getByRole('button', { name: 'Discount' }).click();
    let dialog = page.getByRole('dialog');
    await dialog.locator('select[name=discount_type]').selectOption('amount');
    await dialog.locator('input[name=value]').fill('5');
    await dialog.getByRole('button', { name: 'Apply Discount' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await one(`SELECT discount_total FROM orders WHERE id = $1`, [id])).toBe('5.0000');
    const total = await one(`SELECT to_char(total, 'FM990.00') FROM orders WHERE id = $1`, [id]);
    await expect.poll(() => page.getByTestId('card-due').textContent()).toContain(total);

    await page.getByRole('button', { name: 'Collect Payment' }).click();
    dialog = page.getByRole('dialog');
    expect(await dialog.locator('input[name=amount]').inputValue()).toBe(`${total}00`);
    await dialog.locator('input[name=amount_tendered]').fill('50');
    await dialog.getByRole('button', { name: 'Collect Payment' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await one(`SELECT status FROM orders WHERE id = $1`, [id])).toBe('completed');
    await expect.poll(() => page.getByRole('button', { name: 'Collect Payment' }).count()).toBe(0);
    // A completed order offers no void.
    expect(await page.getByRole('button', { name: 'Void' }).count()).toBe(0);

    await page.getByRole('button', { name: 'Refund' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Refund' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await one(`SELECT reason FROM refunds WHERE order_id = $1`, [id])).toBe('Refund requested');
    expect(await one(`SELECT status || ' ' || paid_amount FROM orders WHERE id = $1`, [id])).toBe('refunded 0.0000');
    await expect.poll(() => page.getByRole('button', { name: 'Refund' }).count()).toBe(0);
  });
});
