import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { BrowserContext, Page } from 'playwright-core';
import { launch, screenshotDir } from './browser';
import { passwordCheck } from './pages';
import { server } from './server';
import { SEARCH_DELAY_MS } from '../src/shell/palette';

const url = (path: string) => server.base + path;

let context: BrowserContext;
let closeBrowser: () => Promise<void>;
let db: pg.Client;

beforeAll(async () => {
  ({ context, close: closeBrowser } = await launch());
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
});
afterAll(async () => {
  await closeBrowser?.();
  await db?.end();
});

async function freshPage(): Promise<Page> {
  await context.clearCookies();
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  return page;
}

async function signIn(page: Page, username: string, password = server.adminPassword) {
  await page.goto(url('/login'));
  await page.fill('input[name=username]', username);
  await page.fill('input[name=password]', password);
  await page.click('button[type=submit]');
}

const sidebarLink = (page: Page, path: string) => page.locator(`nav.sidebar a[data-nav="${path}"]`).first();

describe('signing in and out', () => {
  it('refuses a wrong password with the server message, on the form', async () => {
    const page = await freshPage();
    await signIn(page, 'admin', 'not-the-password');
    await expect.poll(() => page.locator('.form-error').textContent(), passwordCheck).toBeTruthy();
    expect(await page.locator('.form-error').textContent()).not.toBe('Login failed');
    expect(new URL(page.url()).pathname).toBe('/login');
    await page.close();
  });

  it('lands the admin on the dashboard inside the shell, and signs out to /login', async () => {
    const page = await freshPage();
    await signIn(page, 'admin');
    await page.waitForURL(url('/dashboard'));
    await page.locator('[data-testid=dashboard-cards]').waitFor();
    await expect.poll(() => page.locator('.page-header h1').textContent()).toBe('Dashboard');
    expect(await page.locator('[data-testid=company]').textContent()).toBeTruthy();
    expect(await page.locator('.account-name').textContent()).toBe('Owner / Admin');
    expect(await page.locator('.avatar').textContent()).toBe('OA');
    // Every entry open to the admin: nothing muted.
    expect(await page.locator('nav.sidebar .locked').count()).toBe(0);
    expect(await page.getAttribute('html', 'dir')).toBe('ltr');
    await page.screenshot({ path: join(screenshotDir(server.screenshots), 'shell-ltr.png') });

    // The session survives a new document; the root goes to the dashboard.
    await page.goto(url('/'));
    await page.waitForURL(url('/dashboard'));

    await page.click('[data-testid=account-menu]');
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await page.waitForURL(url('/login'));
    await page.goto(url('/orders/42'));
    await page.waitForURL(url('/login'));
    const cookies = await context.cookies(server.base);
    expect(cookies.find((c) => c.name === 'mrv_session')?.value ?? '').toBe('');
    await page.close();
  });

  it('lands by the first role and greys what the user may not open, links still working', async () => {
    const page = await freshPage();
    await signIn(page, 'chef');
    await page.waitForURL(url('/kitchen/kds'));
    await page.locator('.page-header h1').waitFor();
    expect(await page.locator('.account-role').textContent()).toBe('Kitchen Staff');
    // Kitchen is open to the role, Purchases is not.
    expect(await sidebarLink(page, '/kitchen/kds').getAttribute('class')).toContain('active');
    expect(await sidebarLink(page, '/kitchen/kds').getAttribute('class')).not.toContain('locked');
    expect(await sidebarLink(page, '/purchases').getAttribute('class')).toContain('locked');
    expect(await sidebarLink(page, '/purchases').locator('[aria-label=Locked]').count()).toBe(1);
    expect(await page.locator('nav.sidebar a.nav-link.locked').count()).toBe(9);

    await sidebarLink(page, '/inventory').click();
    await page.waitForURL(url('/inventory'));
    const adjustments = page.locator('nav.sidebar a.nav-child[data-nav="/inventory/adjustments"]');
    expect(await adjustments.getAttribute('class')).toContain('locked');
    expect(await adjustments.locator('[aria-label=Locked]').count()).toBe(1);
    expect(await page.locator('nav.sidebar a.nav-child[data-nav="/inventory/stock-count"]').getAttribute('class')).not.toContain('locked');
    await adjustments.click();
    await page.waitForURL(url('/inventory/adjustments'));
    await expect.poll(() => page.locator('.page-header h1').textContent()).toBe('Adjustments');
    // The page opens and reads the journal, which inventory.view is enough for.
    await expect.poll(() => page.locator('[data-state]').first().getAttribute('data-state')).toMatch(/^(rows|empty)$/);
    await page.close();
  });

  it('ends the session on a 401 of any call and loads /login anew', async () => {
    const page = await freshPage();
    await signIn(page, 'chef');
    await page.waitForURL(url('/kitchen/kds'));
    // A new document: the start-up check installs the handler.
    // A page that calls only every 10 s once loaded (the orders page refetches as its event stream opens);
    // whichever call meets the ended session first sends the page to /login.
    await page.goto(url('/kitchen/pickup-board'));
    await page.locator('[data-state=board]').waitFor();
    await db.query(`DELETE FROM sessions WHERE user_id = (SELECT id FROM users WHERE username = 'chef')`);
    await page.keyboard.press('Control+k');
    await page.locator('[data-testid=command-palette] input').fill('burger');
    await page.waitForURL(url('/login'));
    await page.locator('input[name=username]').waitFor();
    await page.close();
  });
});

describe('the shell', () => {
  let page: Page;
  beforeAll(async () => {
    page = await freshPage();
    await signIn(page, 'admin');
    await page.waitForURL(url('/dashboard'));
    await page.locator('[data-testid=dashboard-cards]').waitFor();
  });
  afterAll(async () => {
    await page.close();
    await db.query(`DELETE FROM settings WHERE key = 'general_settings'`);
  });

  it('opens the palette with Ctrl+K and searches once for text typed quickly, never for one character', async () => {
    const searches: string[] = [];
    page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/api/v1/search') searches.push(new URL(r.url()).search);
    });
    await page.keyboard.press('Control+k');
    const palette = page.locator('[data-testid=command-palette]');
    await palette.waitFor();
    const input = palette.locator('input');
    await expect.poll(() => input.evaluate((el) => el === document.activeElement)).toBe(true);
    // The page's timers run on a clock the test moves: however slowly the keys arrive, no moment passes
    // between them unless the test says so.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await input.pressSequentially('b');
    // Longer than the pause the search waits for: a search for one character would have gone by now.
    await page.clock.runFor(400);
    expect(searches).toEqual([]);
    await input.pressSequentially('urger x', { delay: 20 });
    await page.clock.runFor(SEARCH_DELAY_MS - 1);
    expect(searches).toEqual([]);  // typed within the pause: nothing yet
    await page.clock.runFor(1);
    // One search, for the whole text: one for part of it would stand before it.
    await expect.poll(() => searches).toEqual(['?q=burger%20x']);
    await page.clock.resume();
    // A failed search (no such domain yet) or an empty answer shows no results.
    await expect.poll(() => palette.locator('.palette-note').textContent()).toContain('No results for');
    expect(searches).toEqual(['?q=burger%20x']);  // and none after it
    await page.keyboard.press('Control+k');
    await palette.waitFor({ state: 'detached' });
    await page.click('[data-testid=search-button]');
    await palette.waitFor();
    expect(await palette.locator('input').inputValue()).toBe('');
    await page.mouse.click(5, 800);
    await palette.waitFor({ state: 'detached' });
  });

  it('keeps the collapsed sidebar across a reload', async () => {
    await page.click('.nav-collapse');
    expect(await page.locator('nav.sidebar').getAttribute('data-collapsed')).toBe('1');
    expect(await page.evaluate(() => localStorage.getItem('mrv.sidebar.collapsed'))).toBe('1');
    await page.reload();
    await page.locator('[data-testid=dashboard-cards]').waitFor();
    expect(await page.locator('nav.sidebar').getAttribute('data-collapsed')).toBe('1');
    await page.click('.nav-collapse');
    expect(await page.evaluate(() => localStorage.getItem('mrv.sidebar.collapsed'))).toBe('0');
  });

  it('counts the unread notifications in the bell and lists them', async () => {
    await db.query(
      `INSERT INTO notifications (branch_id, kind, title, body, read_at, created_at)
       SELECT id, 'low_stock', t.title, t.body, t.read_at, now() - t.age FROM branches,
       (VALUES ('Low stock: basil', 'Below the reorder point', NULL::timestamptz, interval '1 minute'),
               ('New reservation', NULL, NULL, interval '2 minutes'),
               ('Old news', NULL, now(), interval '3 minutes')) AS t(title, body, read_at, age)`,
    );
    expect((await page.request.get(url('/api/v1/notifications?per_page=8'))).status()).toBe(200);
    await page.reload();
    await page.locator('[data-testid=dashboard-cards]').waitFor();
    const bell = page.locator('button.bell');
    await expect.poll(() => bell.getAttribute('aria-label')).toBe('Notifications: 2 unread');
    expect(await page.locator('.bell-badge').count()).toBe(1);
    await bell.click();
    const titles = await page.locator('.menu-note-title').allTextContents();
    expect(titles.sort()).toEqual(['Low stock: basil', 'New reservation', 'Old news']);
    // Text from users keeps its own direction inside either language's layout.
    expect(await page.locator('.menu-note-title').evaluateAll((els) => els.map((e) => e.getAttribute('dir')))).toEqual(['auto', 'auto', 'auto']);
    await page.getByRole('link', { name: 'View all notifications' }).click();
    await page.waitForURL(url('/waiter/notifications'));
    await page.goto(url('/dashboard'));
    await page.locator('[data-testid=dashboard-cards]').waitFor();
    await db.query(`DELETE FROM notifications`);
  });

  it('turns to Arabic, right to left, with Arabic labels', async () => {
    // The General settings page chooses it, for the whole restaurant.
    await page.click('[data-testid=account-menu]');
    await page.getByRole('menuitem', { name: 'Settings' }).click();
    await page.waitForURL(url('/settings/general'));
    const saved = page.waitForResponse((r) => r.request().method() === 'PUT' && new URL(r.url()).pathname === '/api/v1/settings');
    await page.locator('[data-testid=localization] [name=language]').selectOption('العربية');
    await page.locator('[data-testid=localization] button[type=submit]').click();
    expect((await saved).status()).toBe(204);
    await expect.poll(() => page.getAttribute('html', 'dir')).toBe('rtl');
    await sidebarLink(page, '/dashboard').click();
    await page.waitForURL(url('/dashboard'));
    // Kept on the server in the general settings, where the settings page keeps it too.
    const row = await db.query(`SELECT value FROM settings WHERE key = 'general_settings'`);
    expect(row.rows[0].value.language).toBe('العربية');
    expect(await page.getAttribute('html', 'lang')).toBe('ar');
    expect(await sidebarLink(page, '/dashboard').textContent()).toBe('لوحة التحكم');
    await expect.poll(() => page.locator('.page-header h1').textContent()).toBe('لوحة التحكم');
    expect(await page.locator('[data-testid=dashboard-cards] .kpi-label').first().textContent()).toBe('إجمالي المبيعات');
    // The sidebar sits on the right.
    const box = (await page.locator('nav.sidebar').boundingBox())!;
    expect(box.x).toBeGreaterThan(1366 / 2);
    // The Arabic face came with the client.
    await expect.poll(() => page.evaluate(() => document.fonts.check('16px "Noto Sans Arabic"', 'لوحة'))).toBe(true);
    await page.screenshot({ path: join(screenshotDir(server.screenshots), 'shell-rtl.png') });
    await page.click('[data-testid=account-menu]');
    await page.screenshot({ path: join(screenshotDir(server.screenshots), 'shell-rtl-menu.png') });
    await page.keyboard.press('Escape');
  });

  it('applies the stored language at start-up when the settings load', async () => {
    await db.query(
      `INSERT INTO settings (branch_id, key, value) SELECT id, 'general_settings', $1::jsonb FROM branches LIMIT 1
       ON CONFLICT (branch_id, key) DO UPDATE SET value = EXCLUDED.value`,
      [JSON.stringify({ language: 'arabic', currency: 'KWD' })],
    );
    await page.reload();
    await page.locator('[data-testid=dashboard-cards]').waitFor();
    // Applied before the shell is first drawn.
    expect(await page.getAttribute('html', 'dir')).toBe('rtl');
    expect(await page.getAttribute('html', 'lang')).toBe('ar');
  });

  it('shows the not-found page for any other path, signed in or not', async () => {
    for (const signedIn of [true, false]) {
      if (!signedIn) await context.clearCookies();
      await page.goto(url('/no/such/page'));
      await page.locator('.not-found').waitFor();
      expect(await page.locator('.not-found-code').textContent()).toBe('404');
      expect(await page.locator('.not-found a').getAttribute('href')).toBe('/dashboard');
    }
  });
});

describe('waiter layout', () => {
  it('shows the handheld pages without header or sidebar', async () => {
    const page = await freshPage();
    await signIn(page, 'admin');
    await page.waitForURL(url('/dashboard'));
    await page.goto(url('/waiter'));
    await page.waitForURL(url('/waiter/tables'));
    await page.locator('.waiter-topbar h1').waitFor();
    expect(await page.locator('nav.sidebar').count()).toBe(0);
    expect(await page.locator('header.topbar').count()).toBe(0);
    // The root handheld page has no back button (history would lead into the back office); the others do.
    expect(await page.locator('.waiter-topbar button[aria-label]').count()).toBe(0);
    await page.goto(url('/waiter/more'));
    await page.locator('.waiter-topbar h1', { hasText: 'More' }).waitFor();
    expect(await page.locator('.waiter-topbar button[aria-label=Back]').count()).toBe(1);
    await page.close();
  });

});
