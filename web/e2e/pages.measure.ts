// Figures for the catalogue and stock pages, run by bench/pages.sh against the server and data it set
// up: each page chunk's gzip size, new document to a loaded list, and filling an ingredient picker by
// paging. Writes JSON to MRV_BENCH_OUT; nothing here asserts a time.
import { writeFileSync } from 'node:fs';
import { expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { launch } from './browser';
import { chunkSizes } from './chunks';

const base = process.env.MRV_BENCH_BASE ?? '';
const password = process.env.MRV_BENCH_PASSWORD ?? '';
const assets = process.env.MRV_BENCH_ASSETS ?? '';
const out = process.env.MRV_BENCH_OUT ?? '';
const RUNS = Number(process.env.RUNS ?? 20);

const PAGES = ['ProductsPage', 'ProductEdit', 'ProductConfig', 'ModifierGroups', 'InventoryPage', 'IngredientDetail',
  'StockCount', 'Adjustments', 'Waste', 'Transfers'];

async function timeLoad(page: Page, path: string, loaded: () => Promise<unknown>): Promise<number> {
  await page.goto(base + path);
  await loaded();
  return page.evaluate(() => performance.now());
}

it('measures the catalogue and stock pages', async () => {
  expect(base && password && assets && out).toBeTruthy();
  const figures: Record<string, unknown> = { chunks: chunkSizes(assets, PAGES).pages };
  const { context, close } = await launch({ viewport: { width: 1440, height: 900 } });
  try {
    const login = await context.newPage();
    await login.goto(`${base}/login`);
    await login.fill('input[name=username]', 'admin');
    await login.fill('input[name=password]', password);
    await login.click('button[type=submit]');
    await login.waitForURL(`${base}/dashboard`);

    const loads: Record<string, number[]> = { '/products': [], '/inventory': [] };
    for (let i = 0; i < RUNS; i++) {
      const p = await context.newPage();
      loads['/products']!.push(await timeLoad(p, '/products', () =>
        p.waitForFunction(() => (document.querySelector('table.table')?.querySelectorAll('tbody tr').length ?? 0) >= 25)));
      await p.close();
      const q = await context.newPage();
      loads['/inventory']!.push(await timeLoad(q, '/inventory', () =>
        q.waitForFunction(() => (document.querySelector('table.table')?.querySelectorAll('tbody tr').length ?? 0) >= 1000)));
      await q.close();
    }
    figures.loads = loads;

    // The API paging alone, as a picker's query runs it.
    const page = await context.newPage();
    await page.goto(`${base}/inventory/waste`);
    await page.locator('.page-header h1').waitFor();
    const picker: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      const [ms, rows, requests] = await page.evaluate(async () => {
        const t0 = performance.now();
        let n = 0;
        let p = 1;
        for (;; p++) {
          const res = await fetch(`/api/v1/inventory/overview?page=${p}&per_page=200`);
          const k = (await res.json()).data.items.length as number;
          n += k;
          if (k < 200) break;
        }
        return [performance.now() - t0, n, p];
      });
      picker.push(ms);
      figures.pickerRows = rows;
      figures.pickerRequests = requests;
    }
    figures.picker = picker;

    // The same through the page: New Waste until its picker holds every ingredient.
    const pickerUI: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      const p = await context.newPage();
      await p.goto(`${base}/inventory/waste`);
      await p.getByRole('button', { name: 'New Waste' }).waitFor();
      const t0 = Date.now();
      await p.getByRole('button', { name: 'New Waste' }).click();
      await p.waitForFunction(() => (document.querySelector('[role=dialog] select')?.querySelectorAll('option').length ?? 0) > 1000);
      pickerUI.push(Date.now() - t0);
      await p.close();
    }
    figures.pickerUI = pickerUI;
  } finally {
    await close();
  }
  writeFileSync(out, JSON.stringify(figures));
});
