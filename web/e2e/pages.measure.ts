// Figures for the catalogue and stock pages, run by bench/pages.sh against the server and data it set
// up: each page chunk's gzip size, new document to a loaded list, and filling an ingredient picker by
// paging. Writes JSON to MRV_BENCH_OUT; nothing here asserts a time.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { launch } from './browser';

const base = process.env.MRV_BENCH_BASE ?? '';
const password = process.env.MRV_BENCH_PASSWORD ?? '';
const assets = process.env.MRV_BENCH_ASSETS ?? '';
const out = process.env.MRV_BENCH_OUT ?? '';
const RUNS = Number(process.env.RUNS ?? 20);

const PAGES = ['ProductsPage', 'ProductEdit', 'ProductConfig', 'ModifierGroups', 'InventoryPage', 'IngredientDetail',
  'StockCount', 'Adjustments', 'Waste', 'Transfers'];

// Own gzip size of each page's chunk, and with every chunk it imports that index.html does not load.
function chunkSizes(): Record<string, { own: number; withImports: number }> {
  const files = readdirSync(assets).filter((f) => f.endsWith('.js'));
  const gz = (f: string) => gzipSync(readFileSync(join(assets, f)), { level: 9 }).length;
  const imports = (f: string) => [...readFileSync(join(assets, f), 'utf8').matchAll(/(?:from|import)\s*["']\.\/([\w.-]+\.js)["']/g)].map((m) => m[1]!);
  const index = readFileSync(join(assets, '..', 'index.html'), 'utf8');
  const first = new Set([...index.matchAll(/\/assets\/([\w.-]+\.js)/g)].map((m) => m[1]!));
  for (const f of [...first]) for (const dep of imports(f)) first.add(dep);
  const sizes: Record<string, { own: number; withImports: number }> = {};
  for (const name of PAGES) {
    const own = files.find((f) => new RegExp(`^${name}-[\\w-]{8}\\.js$`).test(f));
    if (!own) throw new Error(`no chunk for ${name}`);
    const seen = new Set<string>([own]);
    const walk = (f: string) => {
      for (const dep of imports(f)) {
        if (!first.has(dep) && !seen.has(dep)) {
          seen.add(dep);
          walk(dep);
        }
      }
    };
    walk(own);
    sizes[name] = { own: gz(own), withImports: [...seen].reduce((a, f) => a + gz(f), 0) };
  }
  return sizes;
}

async function timeLoad(page: Page, path: string, loaded: () => Promise<unknown>): Promise<number> {
  await page.goto(base + path);
  await loaded();
  return page.evaluate(() => performance.now());
}

it('measures the catalogue and stock pages', async () => {
  expect(base && password && assets && out).toBeTruthy();
  const figures: Record<string, unknown> = { chunks: chunkSizes() };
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
