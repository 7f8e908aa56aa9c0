// What a first visit costs: the modules it loads, their size, and the time to the signed-in shell on
// a desktop and on a phone. The figures go to <build dir>/screenshots/first-load.json; nothing here
// asserts a timing.
import { join } from 'node:path';
import { writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { afterAll, describe, expect, it } from 'vitest';
import { launch, screenshotDir, type LaunchOptions } from './browser';
import { server } from './server';

const url = (path: string) => server.base + path;
const figures: Record<string, unknown> = {};

afterAll(() => {
  writeFileSync(join(screenshotDir(server.screenshots), 'first-load.json'), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures, null, 2));
});

// Five new documents with an empty cache, each timed from navigation to the page header in the shell.
async function measure(opts: LaunchOptions): Promise<{ timings: number[]; scripts: string[]; chart: boolean }> {
  const { context, close } = await launch(opts);
  try {
    const page = await context.newPage();
    await page.goto(url('/login'));
    await page.fill('input[name=username]', 'admin');
    await page.fill('input[name=password]', server.adminPassword);
    await page.click('button[type=submit]');
    await page.waitForURL(url('/dashboard'));
    const timings: number[] = [];
    let scripts: string[] = [];
    let chart = false;
    for (let i = 0; i < 5; i++) {
      const fresh = await context.newPage();
      const cdp = await context.newCDPSession(fresh);
      await cdp.send('Network.enable');
      await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
      const seen: string[] = [];
      fresh.on('response', (r) => {
        const path = new URL(r.url()).pathname;
        if (path.startsWith('/assets/')) seen.push(path);
      });
      await fresh.goto(url('/dashboard'));
      await fresh.locator('.page-header h1').waitFor();
      timings.push(await fresh.evaluate(() => performance.now()));
      // The dashboard's figures, and its daily chart drawn or its empty state (its event stream keeps the
      // network busy, so there is no idle moment to wait for).
      await fresh.locator('[data-testid=dashboard-cards]').waitFor();
      await fresh.locator('[data-testid=daily-chart] :is(.chart-surface, .table-state)').first().waitFor();
      chart = (await fresh.locator('[data-testid=daily-chart] .chart-surface').count()) > 0;
      scripts = seen.filter((p) => p.endsWith('.js')).map((p) => p.replace(/^\/assets\/|-[\w-]{8}\.js$/g, ''));
      await fresh.close();
    }
    return { timings: timings.sort((a, b) => a - b), scripts, chart };
  } finally {
    await close();
  }
}

const summary = (t: number[]) => ({ min: Math.round(t[0]!), median: Math.round(t[2]!), max: Math.round(t[4]!) });

describe('first load', () => {
  it('loads only the modules the page needs, at 1440 px and on a 390 px phone', async () => {
    const wide = await measure({ viewport: { width: 1440, height: 900 } });
    const phone = await measure({ phone: true });
    // The entry, React, the translations, the dashboard's module with the shared modules it draws with
    // (the words of the orders' codes and of the till's codes among them): no other page, and the chart
    // module only once there are sales to draw.
    const want = (chart: boolean) => ['DashboardPage', 'DataTable', 'LazyChart', 'Panels', 'StatusBadge', 'columns', 'i18n',
      'i18n', 'index', 'labels', 'labels', 'DashboardPanels', 'react', 'ViewState', 'useEvents', ...(chart ? ['charts'] : [])].sort();
    expect(wide.scripts.sort()).toEqual(want(wide.chart));
    expect(phone.scripts.sort()).toEqual(want(phone.chart));
    figures.navigation_to_shell_ms = { '1440px': summary(wide.timings), '390px': summary(phone.timings) };
  });

  it('sizes what index.html names', async () => {
    const index = await (await fetch(url('/'))).text();
    const first = [...index.matchAll(/(?:src|href)="(\/assets\/[^"]+)"/g)].map((m) => m[1]!);
    expect(first.length).toBeGreaterThan(1);
    const sizes: Record<string, { bytes: number; gzip: number }> = {};
    for (const path of first) {
      const body = Buffer.from(await (await fetch(url(path))).arrayBuffer());
      sizes[path] = { bytes: body.length, gzip: gzipSync(body, { level: 9 }).length };
    }
    figures.first_load_assets = sizes;
    figures.first_load_total = Object.values(sizes).reduce((a, s) => ({ bytes: a.bytes + s.bytes, gzip: a.gzip + s.gzip }), { bytes: 0, gzip: 0 });
  });
});
