// Every page of the route table, with a restaurant's rows on it, on a 390 px touch phone in English and
// in Arabic and on a 1024 px tablet in English: no page scrolls sideways, on touch no visible control is
// under 44 × 44 px, and axe-core finds nothing critical or serious. One browser with a context per
// screen; pages after the first are opened inside the client, as a user's click would.
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { pages } from '../src/pages';
import { launchBrowser, screen, screenshotDir, signIn } from './browser';
import { inArabic, pastTheEdge, sidewaysScroll, smallControls } from './pages';
import { server } from './server';
import { seedRestaurant, type Restaurant } from './sweep-data';

// While working on a page: a folder to keep a screenshot of every visit in (of the screen only: after a
// full-page one the phone's pages measured next lose their touch styles), and a pattern of the routes
// to visit.
const SHOTS = process.env.MRV_SWEEP_SHOTS ? screenshotDir(process.env.MRV_SWEEP_SHOTS) : '';
const ONLY = process.env.MRV_SWEEP_ONLY ? new RegExp(process.env.MRV_SWEEP_ONLY) : null;
const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

interface Visit {
  path: string;
  // A seeded text the page must show before it is measured, so that it is measured with data on it.
  shows?: string;
  // What a user does first where the page is empty until then.
  then?: (page: Page) => Promise<void>;
}

// The address of each route with this restaurant's rows.
function visits(r: Restaurant): Record<string, Visit> {
  const m = r.mark;
  return {
    '/dashboard': { path: '/dashboard', shows: `Burger ${m}` },
    '/manager': { path: '/manager', shows: `Guest changed their mind ${m}` },
    '/restaurant/table-map': {
      path: '/restaurant/table-map', shows: `Terrace ${m}`,
      then: async (page) => {
        await page.getByRole('tab', { name: `Terrace ${m}` }).click();
        await page.getByText(`T1 ${m}`).first().waitFor();
      },
    },
    '/restaurant/floor-plan': { path: '/restaurant/floor-plan', shows: `Bar ${m}` },
    '/restaurant/reservations': { path: '/restaurant/reservations', shows: `Layla Amin ${m}` },
    '/pos': { path: '/pos', shows: `Burger ${m}` },
    '/pos/cashier': { path: '/pos/cashier', shows: `#${r.orderNo}` },
    '/orders': { path: '/orders', shows: `Walk-in ${m}` },
    '/orders/:id': { path: `/orders/${r.order}`, shows: `Burger ${m}` },
    '/products': { path: '/products', shows: `Burger ${m}` },
    '/products/new': { path: '/products/new' },
    '/products/:id/edit': { path: `/products/${r.product}/edit`, shows: `BRG-${m}` },
    '/products/:id/configuration': { path: `/products/${r.product}/configuration`, shows: `Size ${m}` },
    '/products/modifier-groups': { path: '/products/modifier-groups', shows: `Size ${m}` },
    '/inventory': { path: '/inventory', shows: `Flour ${m}` },
    '/inventory/ingredients/:id': { path: `/inventory/ingredients/${r.ingredient}`, shows: `Dry Store ${m}` },
    '/inventory/stock-count': {
      path: '/inventory/stock-count', shows: `Dry Store ${m}`,
      then: async (page) => {
        const select = page.locator('main select').first();
        const value = await select.locator('option', { hasText: `Dry Store ${m}` }).getAttribute('value');
        await select.selectOption(value!);
        await page.getByText(`Flour ${m}`).first().waitFor();
      },
    },
    '/inventory/adjustments': { path: '/inventory/adjustments', shows: `Olive Oil ${m}` },
    '/inventory/waste': { path: '/inventory/waste', shows: `Flour ${m}` },
    '/inventory/transfers': { path: '/inventory/transfers', shows: `Cold Room ${m}` },
    '/purchases': { path: '/purchases', shows: `Green Farms ${m}` },
    '/purchases/new': { path: '/purchases/new' },
    '/purchases/:id/receive': { path: `/purchases/${r.po}/receive`, shows: `Flour ${m}` },
    '/purchases/invoices': { path: '/purchases/invoices', shows: `Green Farms ${m}` },
    '/purchases/invoices/:id': { path: `/purchases/invoices/${r.invoice}`, shows: 'Flour, 25 kg sacks' },
    '/purchases/payments': { path: '/purchases/payments', shows: `TRX-${m}` },
    '/purchases/returns': { path: '/purchases/returns', shows: `Green Farms ${m}` },
    '/purchases/aging': { path: '/purchases/aging', shows: `Green Farms ${m}` },
    '/purchases/:id': { path: `/purchases/${r.po}`, shows: `Flour ${m}` },
    '/suppliers': { path: '/suppliers', shows: `Green Farms ${m}` },
    '/suppliers/:id': { path: `/suppliers/${r.supplier}`, shows: `Green Farms ${m}` },
    '/customers': { path: '/customers', shows: `Huda Nasser ${m}` },
    '/customers/:id': { path: `/customers/${r.customer}`, shows: `Huda Nasser ${m}` },
    '/employees': { path: '/employees', shows: `Rania Saleh ${m}` },
    '/employees/roles-permissions': { path: '/employees/roles-permissions' },
    '/kitchen/kds': { path: '/kitchen/kds', shows: `Burger ${m}` },
    // The station that sorts first is shown first, and other files may add one that sorts before this
    // one while they run: this restaurant's station is chosen.
    '/kitchen/prep-station': {
      path: '/kitchen/prep-station',
      then: async (page) => {
        await page.selectOption('[data-testid=station-select]', { label: `Grill ${m}` });
        await page.getByText(`Burger ${m}`).first().waitFor();
      },
    },
    '/kitchen/pickup-board': { path: '/kitchen/pickup-board', shows: `Walk-in ${m}` },
    '/delivery/tasks': { path: '/delivery/tasks', shows: '12 Creek Road, Dubai' },
    '/reports/sales': { path: '/reports/sales', shows: `Lemonade ${m}` },
    '/reports/purchases': { path: '/reports/purchases', shows: `Green Farms ${m}` },
    '/reports/inventory-waste': { path: '/reports/inventory-waste', shows: `Flour ${m}` },
    '/reports/employee-performance': { path: '/reports/employee-performance', shows: 'Owner / Admin' },
    '/settings/general': { path: '/settings/general' },
    '/settings/restaurant-profile': { path: '/settings/restaurant-profile' },
    '/settings/dining-options': { path: '/settings/dining-options' },
    '/settings/pos': { path: '/settings/pos' },
    '/settings/kitchen': { path: '/settings/kitchen' },
    '/settings/payments-taxes': { path: '/settings/payments-taxes' },
    '/settings/devices-printers': { path: '/settings/devices-printers', shows: `Kitchen printer ${m}` },
    '/settings/notifications': { path: '/settings/notifications' },
    '/settings/integrations': { path: '/settings/integrations' },
    '/settings/ai': { path: '/settings/ai' },
    '/audit-log': { path: '/audit-log', shows: r.assignment },
    '/waiter/tables': { path: '/waiter/tables', shows: `T1 ${m}` },
    '/waiter/table/:id': { path: `/waiter/table/${r.table}`, shows: `T1 ${m}` },
    '/waiter/table/:id/add-items': { path: `/waiter/table/${r.table}/add-items`, shows: `Lemonade ${m}` },
    '/waiter/table/:id/customize/:itemId': { path: `/waiter/table/${r.table}/customize/${r.product}`, shows: 'Double' },
    '/waiter/table/:id/order': { path: `/waiter/table/${r.table}/order`, shows: `Burger ${m}` },
    '/waiter/table/:id/payment': { path: `/waiter/table/${r.table}/payment` },
    '/waiter/orders': { path: '/waiter/orders', shows: `T1 ${m}` },
    '/waiter/notifications': { path: '/waiter/notifications', shows: `Low stock ${m}` },
    '/waiter/more': { path: '/waiter/more' },
  };
}

interface Faults {
  viewport: string;
  sideways: number;
  wide: string[];
  small: string[];
  axe: { id: string; impact: string; nodes: number; help: string; first: string }[];
}

// Measures the page as it stands: how far it scrolls sideways and where, the visible controls under
// 44 × 44 px (on touch), and what axe-core finds.
async function measure(page: Page, touch: boolean): Promise<Faults> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(AXE);
  const viewport = await page.evaluate(() => `${innerWidth}px${matchMedia('(pointer: coarse)').matches ? ' coarse' : ''}`);
  const sideways = await sidewaysScroll(page);
  const wide = sideways > 0 ? await pastTheEdge(page) : [];
  const small = touch ? await smallControls(page) : [];
  const axe = await page.evaluate(async () => {
    const run = (window as unknown as { axe: { run: (c: unknown, o: unknown) => Promise<{ violations: {
      id: string; impact: string; nodes: { target: unknown[] }[]; help: string }[] }> } }).axe.run;
    const result = await run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length, help: v.help,
      first: String(v.nodes[0]?.target ?? '') }));
  });
  return { viewport, sideways, wide, small, axe };
}

// What fails the sweep: sideways scroll, small controls on touch, critical or serious axe findings.
function failures(f: Faults): string[] {
  return [
    ...(f.sideways > 0 ? [`scrolls ${f.sideways}px sideways (past the edge: ${f.wide.join('; ')})`] : []),
    ...f.small.map((s) => `small control ${s}`),
    ...f.axe.filter((v) => v.impact === 'critical' || v.impact === 'serious')
      .map((v) => `axe ${v.impact} ${v.id} (${v.nodes}, first ${v.first}): ${v.help}`),
  ];
}

// Opens the path inside the client (a new document where the module stays the same and the page would
// keep its DOM), then waits for the new page with its data and no spinner.
async function open(page: Page, visit: Visit, sameModule: boolean): Promise<void> {
  if (sameModule || page.url() === 'about:blank') {
    await page.goto(server.base + visit.path);
  } else {
    await page.evaluate((path) => {
      for (const el of document.querySelectorAll('.content-inner > *, .waiter-layout > *')) el.setAttribute('data-sweep-old', '');
      history.pushState(null, '', path);
      dispatchEvent(new PopStateEvent('popstate'));
    }, visit.path);
  }
  // Whether the new page stands with its data and nothing loading; asked to explain, what it lacks.
  const probe = ({ shows, explain }: { shows: string; explain: boolean }) => {
    const s = {
      old: !!document.querySelector('[data-sweep-old]'),
      heading: !!document.querySelector('main h1, .waiter-topbar h1'),
      loading: !!document.querySelector('.spinner, [data-state=loading], .chart-loading'),
      // A chart draws once it knows its width: every chart has its surface and the shapes of its series.
      drawn: [...document.querySelectorAll('.chart')].every((c) => c.querySelector('.chart-surface')
        && c.querySelector('.chart-line, .chart-bars')),
      // Shown as text or as a field's value.
      shown: !shows || document.body.innerText.includes(shows)
        || [...document.querySelectorAll('input')].some((i) => i.value.includes(shows)),
    };
    return explain ? s : !s.old && s.heading && !s.loading && s.drawn && s.shown;
  };
  const shows = visit.shows ?? '';
  try {
    await page.waitForFunction(probe, { shows, explain: false }, { timeout: 20_000 });
  } catch (e) {
    throw new Error(`${String(e).split('\n')[0]} ${JSON.stringify(await page.evaluate(probe, { shows, explain: true }))}`);
  }
  if (visit.then) await visit.then(page);
}

interface Pass {
  name: string;
  touch: boolean;
  arabic: boolean;
  options: ReturnType<typeof screen>;
}

const PASSES: Pass[] = [
  { name: '390-en', touch: true, arabic: false, options: screen({ phone: true }) },
  { name: '390-ar', touch: true, arabic: true, options: screen({ phone: true }) },
  { name: '1024-en', touch: false, arabic: false, options: screen({ viewport: { width: 1024, height: 768 } }) },
];

let browser: Browser;
let db: pg.Client;
let signedIn: Awaited<ReturnType<BrowserContext['storageState']>>;
let restaurant: Restaurant;
const report: Record<string, Record<string, Faults>> = {};

beforeAll(async () => {
  browser = await launchBrowser();
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  const context = await browser.newContext();
  const page = await context.newPage();
  await signIn(page, server.base, 'admin', server.adminPassword);
  restaurant = await seedRestaurant(db, context, `Sw${Date.now().toString(36)}`);
  signedIn = await context.storageState();
  await context.close();
});
afterAll(async () => {
  writeFileSync(join(screenshotDir(server.screenshots), 'sweep.json'), JSON.stringify(report, null, 2));
  // Files that run after this one on the same server count the bell's notifications.
  if (restaurant) await db.query(`DELETE FROM notifications WHERE title LIKE $1`, [`%${restaurant.mark}`]);
  await browser?.close();
  await db?.end();
});

describe('the page sweep', () => {
  it('has an address with data for every route', () => {
    expect(Object.keys(visits(restaurant)).sort()).toEqual([...new Set(pages.map((p) => p.path))].sort());
  });

  for (const pass of PASSES) {
    it(`every page at ${pass.name}`, async () => {
      const found: string[] = [];
      const results: Record<string, Faults> = {};
      report[pass.name] = results;
      const record = (name: string, f: Faults) => {
        results[name] = f;
        found.push(...failures(f).map((x) => `${pass.name} ${name}: ${x}`));
      };
      const run = async () => {
        // Signed out: the sign-in page and the not-found page.
        const out = await browser.newContext(pass.options);
        const outPage = await out.newPage();
        await outPage.goto(`${server.base}/login`);
        await outPage.locator('input[name=username]').waitFor();
        record('/login', await measure(outPage, pass.touch));
        await outPage.goto(`${server.base}/no-such-page`);
        await outPage.locator('.not-found').waitFor();
        record('(not found)', await measure(outPage, pass.touch));
        await out.close();

        const context = await browser.newContext({ ...pass.options, storageState: signedIn });
        const page = await context.newPage();
        page.on('pageerror', (e) => found.push(`${pass.name} page error: ${e.message}`));
        const all = visits(restaurant);
        let last = '';
        for (const def of pages.filter((d) => !ONLY || ONLY.test(d.path))) {
          try {
            await open(page, all[def.path]!, def.name === last);
          } catch (e) {
            // Reported, and the next page starts from a new document.
            found.push(`${pass.name} ${def.path}: did not show its data (${String(e).split('\n')[0]})`);
            if (SHOTS) await page.screenshot({ path: join(SHOTS, `${pass.name}${def.path.replace(/[/:]+/g, '-')}-failed.png`) });
            last = '';
            await page.goto('about:blank');
            continue;
          }
          last = def.name;
          record(def.path, await measure(page, pass.touch));
          if (SHOTS) await page.screenshot({ path: join(SHOTS, `${pass.name}${def.path.replace(/[/:]+/g, '-')}.png`) });
        }
        await context.close();
      };
      if (pass.arabic) await inArabic(db, run);
      else await run();
      expect(found).toEqual([]);
    }, 300_000);
  }
});
