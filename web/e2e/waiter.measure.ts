// Figures for the waiter's handheld, run by bench/waiter.sh against the server and data it set up: the
// waiter chunks' gzip sizes, the time from a tap on a line's "+" to the updated quantity on a 390 px
// touch screen beside the same request made straight from the page, and the requests of a whole
// round at a table. Writes JSON to MRV_BENCH_OUT; nothing here asserts a time.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { launch, signIn } from './browser';
import { chunkSizes } from './chunks';

const base = process.env.MRV_BENCH_BASE ?? '';
const password = process.env.MRV_BENCH_PASSWORD ?? '';
const assets = process.env.MRV_BENCH_ASSETS ?? '';
const out = process.env.MRV_BENCH_OUT ?? '';
const tableId = process.env.MRV_BENCH_TABLE ?? '';
const roundTable = process.env.MRV_BENCH_ROUND_TABLE ?? '';
const RUNS = Number(process.env.RUNS ?? 10);

const PAGES = ['WaiterTables', 'WaiterTableDetails', 'WaiterAddItems', 'WaiterCustomize', 'WaiterOrder', 'WaiterPayment',
  'WaiterOrders', 'WaiterNotifications', 'WaiterMore'];

function css(): number {
  return readdirSync(assets).filter((f) => f.endsWith('.css'))
    .filter((f) => readFileSync(join(assets, f), 'utf8').includes('.table-cards'))
    .reduce((a, f) => a + gzipSync(readFileSync(join(assets, f)), { level: 9 }).length, 0);
}

const qtyOf = (page: Page) => page.getByTestId('line-qty').first().textContent().then(Number);

it('measures the waiter pages', async () => {
  expect(base && password && assets && out && tableId && roundTable).toBeTruthy();
  const figures: Record<string, unknown> = { chunks: chunkSizes(assets, PAGES), css: css() };
  const { context, close } = await launch({ phone: true });
  try {
    const page = await context.newPage();
    await signIn(page, base, 'admin', password);

    // Tap to the updated line: the PUT, whose answer (the priced order) is drawn.
    await page.goto(`${base}/waiter/table/${tableId}/order`);
    await page.getByTestId('order-line').first().waitFor();
    // Timed in the page: from the touch reaching the document to the quantity's new text in the DOM.
    const taps: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      const before = await qtyOf(page);
      const plus = page.getByRole('button', { name: 'Increase quantity' }).first();
      await page.waitForFunction(() => !document.querySelector('[data-state=rows][aria-busy=true]'));
      await page.evaluate((n) => {
        const w = window as unknown as { tapTime: Promise<number> };
        w.tapTime = new Promise((resolve) => {
          let t0 = 0;
          document.addEventListener('touchstart', () => { t0 = performance.now(); }, { capture: true, once: true });
          const list = document.querySelector('.order-lines')!;
          const seen = new MutationObserver(() => {
            if (Number(document.querySelector('[data-testid=line-qty]')?.textContent) === n) {
              seen.disconnect();
              resolve(performance.now() - t0);
            }
          });
          seen.observe(list, { subtree: true, childList: true, characterData: true });
        });
      }, before + 1);
      await plus.tap();
      taps.push(await page.evaluate(() => (window as unknown as { tapTime: Promise<number> }).tapTime));
    }
    figures.tap = taps;

    // A tap that redraws without a request (the Details tab and back), timed the same way.
    const local: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      await page.evaluate(() => {
        const w = window as unknown as { tapTime: Promise<number> };
        w.tapTime = new Promise((resolve) => {
          let t0 = 0;
          document.addEventListener('touchstart', () => { t0 = performance.now(); }, { capture: true, once: true });
          const seen = new MutationObserver(() => {
            const panel = document.querySelector('[data-testid=details]')?.closest('[role=tabpanel]');
            if (panel && !panel.hasAttribute('hidden')) {
              seen.disconnect();
              resolve(performance.now() - t0);
            }
          });
          seen.observe(document.body, { subtree: true, childList: true, attributes: true });
        });
      });
      await page.getByRole('tab', { name: 'Details' }).tap();
      local.push(await page.evaluate(() => (window as unknown as { tapTime: Promise<number> }).tapTime));
      await page.getByRole('tab', { name: 'Order' }).tap();
      await page.getByTestId('details').waitFor({ state: 'hidden' });
    }
    figures.local = local;

    // The tap's one request (the PUT, which answers the priced order) from the page, without React or the tap.
    const order = await page.evaluate(async (t) => (await (await fetch(`/api/v1/restaurant/tables/${t}`)).json()).data.current_order.id, tableId);
    figures.fetch = await page.evaluate(async ({ order, runs }) => {
      const csrf = decodeURIComponent(document.cookie.split('; ').find((c) => c.startsWith('mrv_csrf='))?.slice(9) ?? '');
      const view = await (await fetch(`/api/v1/orders/${order}`)).json();
      const line = view.data.items[0];
      const times: number[] = [];
      for (let i = 0; i < runs; i++) {
        const t0 = performance.now();
        const put = await fetch(`/api/v1/orders/${order}/items`, {
          method: 'PUT', headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': csrf },
          body: JSON.stringify({ item_id: line.id, quantity: line.quantity + i + 1, notes: line.notes ?? '' }),
        });
        await put.json();
        times.push(performance.now() - t0);
      }
      return times;
    }, { order, runs: RUNS });

    // A whole round at a table, counting the API requests and the page's own files.
    const requests: Record<string, number> = {};
    let assetsLoaded = 0;
    const round = await context.newPage();
    round.on('request', (r) => {
      const u = new URL(r.url());
      if (u.pathname.startsWith('/api/')) {
        const key = `${r.method()} ${u.pathname.replace(/[0-9a-f-]{36}/g, ':id')}`;
        requests[key] = (requests[key] ?? 0) + 1;
      } else if (u.pathname.startsWith('/assets/')) assetsLoaded++;
    });
    const t0 = Date.now();
    // One new document, then taps only.
    await round.goto(`${base}/waiter/tables`);
    await round.getByTestId('table-card').filter({ hasText: 'A2' }).tap();
    await round.waitForURL((u) => u.pathname === `/waiter/table/${roundTable}`);
    await round.getByRole('button', { name: 'More guests' }).tap();
    await round.getByRole('button', { name: 'Open Order' }).tap();
    await round.waitForURL((u) => u.pathname.endsWith('/add-items'));
    for (const name of ['Bench Burger', 'Bench Cola']) {
      await round.locator('[data-testid=menu-item]', { hasText: name }).tap();
      await round.getByRole('dialog').getByRole('button', { name: 'Add to Order' }).tap();
      await round.getByRole('dialog').waitFor({ state: 'detached' });
    }
    await round.getByTestId('checkout').tap();
    await round.waitForURL((u) => u.pathname.endsWith('/order'));
    await round.getByRole('button', { name: 'Send to kitchen' }).tap();
    await round.getByRole('button', { name: 'Send to kitchen' }).waitFor({ state: 'detached' });
    await round.getByRole('link', { name: 'Add Items' }).tap();
    await round.locator('[data-testid=menu-item]', { hasText: 'Bench Cake' }).tap();
    await round.getByRole('dialog').getByRole('button', { name: 'Add to Order' }).tap();
    await round.getByTestId('checkout').tap();
    await round.waitForURL((u) => u.pathname.endsWith('/order'));
    await round.getByRole('button', { name: 'Send to kitchen' }).tap();
    await round.getByRole('button', { name: 'Send to kitchen' }).waitFor({ state: 'detached' });
    await round.getByRole('link', { name: 'Pay' }).tap();
    await round.getByRole('button', { name: 'Split over two' }).tap();
    await round.locator('input[name=first_amount]').fill('10');
    await round.getByRole('button', { name: 'Take Payment' }).tap();
    await round.getByTestId('payment-complete').waitFor();
    await round.getByRole('button', { name: 'Done' }).tap();
    await round.waitForURL((u) => u.pathname === '/waiter/tables');
    await round.getByTestId('table-card').filter({ hasText: 'A2' }).tap();
    await round.getByRole('button', { name: 'Close Table' }).tap();
    await round.waitForURL((u) => u.pathname === '/waiter/tables');
    await round.getByTestId('table-card').first().waitFor();
    figures.round = { ms: Date.now() - t0, requests, assets: assetsLoaded };
  } finally {
    await close();
  }
  writeFileSync(out, JSON.stringify(figures));
});
