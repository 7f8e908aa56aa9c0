// Language for every user, phones and touch, focus and keyboard: the shell as staff meet it.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { BrowserContext, Page } from 'playwright-core';
import { launch } from './browser';
import { passwordCheck } from './pages';
import { server } from './server';

const url = (path: string) => server.base + path;

let desktop: { context: BrowserContext; close: () => Promise<void> };
let phone: { context: BrowserContext; close: () => Promise<void> };
let db: pg.Client;

async function setLanguage(language: string | null) {
  if (language === null) {
    await db.query(`DELETE FROM settings WHERE key = 'general_settings'`);
    return;
  }
  await db.query(
    `INSERT INTO settings (branch_id, key, value) SELECT id, 'general_settings', $1::jsonb FROM branches LIMIT 1
     ON CONFLICT (branch_id, key) DO UPDATE SET value = EXCLUDED.value`,
    [JSON.stringify({ language, currency: 'USD', date_format: 'MM/DD/YYYY' })],
  );
}

beforeAll(async () => {
  [desktop, phone] = await Promise.all([launch({ viewport: { width: 1440, height: 900 } }), launch({ phone: true })]);
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  // A waiter with no grants at all; the seeded kitchen user 'chef' has a few.
  await db.query(
    `INSERT INTO users (branch_id, username, display_name, password_hash)
     SELECT branch_id, 'sami', 'Sami Nour', password_hash FROM users WHERE username = 'admin'
     ON CONFLICT DO NOTHING`,
  );
  await db.query(
    `INSERT INTO user_roles (user_id, role_id) SELECT u.id, r.id FROM users u, roles r
     WHERE u.username = 'sami' AND r.name = 'waiter' ON CONFLICT DO NOTHING`,
  );
});
afterAll(async () => {
  await setLanguage(null);
  await desktop?.close();
  await phone?.close();
  await db?.end();
});

async function freshPage(context: BrowserContext): Promise<Page> {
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

const htmlLangDir = (page: Page) => page.evaluate(() => `${document.documentElement.lang} ${document.documentElement.dir}`);
const focused = (page: Page) => page.evaluate(() => {
  const el = document.activeElement as HTMLElement | null;
  return el ? (el.getAttribute('aria-label') || el.getAttribute('name') || el.textContent || el.tagName).trim() : '';
});

describe('the restaurant language reaches everyone', () => {
  beforeAll(() => setLanguage('العربية'));
  afterAll(() => setLanguage(null));

  it('is public: four display settings and nothing else, while the settings stay guarded', async () => {
    const res = await fetch(url('/api/v1/settings/display'));
    expect(res.status).toBe(200);
    expect(await res.json()).toEqual({
      data: { language: 'العربية', currency_code: 'USD', currency_symbol: '$', date_format: 'MM/DD/YYYY' },
    });
    expect((await fetch(url('/api/v1/settings'))).status).toBe(401);
  });

  it('turns the sign-in page, its errors and a waiter without grants to Arabic', async () => {
    const page = await freshPage(desktop.context);
    await page.goto(url('/login'));
    await expect.poll(() => htmlLangDir(page)).toBe('ar rtl');
    expect(await page.locator('button[type=submit]').textContent()).toBe('تسجيل الدخول');
    // The server's message, in Arabic.
    await signIn(page, 'sami', 'not-the-password');
    await expect.poll(() => page.locator('.form-error').textContent(), passwordCheck)
      .toBe('اسم المستخدم أو كلمة المرور غير صحيحة');

    await page.fill('input[name=password]', server.adminPassword);
    await page.click('button[type=submit]');
    await page.waitForURL(url('/waiter/tables'));
    await page.locator('.waiter-topbar h1').waitFor();
    expect(await htmlLangDir(page)).toBe('ar rtl');
    expect(await page.locator('.waiter-topbar h1').textContent()).toBe('الطاولات');
    // The settings themselves stay refused to this user; the public read is what carried the language.
    expect((await page.request.get(url('/api/v1/settings'))).status()).toBe(403);
    // And on a new document, from the start-up check.
    await page.reload();
    await page.locator('.waiter-topbar h1').waitFor();
    expect(await htmlLangDir(page)).toBe('ar rtl');
    await page.close();
  });

  it('labels the role in Arabic in the account menu', async () => {
    const page = await freshPage(desktop.context);
    await signIn(page, 'chef');
    await page.waitForURL(url('/kitchen/kds'));
    await expect.poll(() => page.locator('.account-role').textContent()).toBe('طاقم المطبخ');
    expect(await htmlLangDir(page)).toBe('ar rtl');
    await page.close();
  });
});

describe('the account menu and the language', () => {
  beforeEach(() => setLanguage('English'));
  afterAll(() => setLanguage('English'));

  it('holds no language: the restaurant\'s language is chosen on the General settings page', async () => {
    for (const [user, landing] of [['chef', '/kitchen/kds'], ['admin', '/dashboard']] as const) {
      const page = await freshPage(desktop.context);
      await signIn(page, user);
      await page.waitForURL(url(landing));
      await page.click('[data-testid=account-menu]');
      const items = await page.locator('[role=menu] [role^=menuitem]').allTextContents();
      expect(items.map((s) => s.trim())).toEqual(['Settings', 'Roles & Permissions', 'Change password', 'Sign out']);
      await page.close();
    }
  });

  it('sets the restaurant language from the General settings, sending one request however often saved', async () => {
    const page = await freshPage(desktop.context);
    await signIn(page, 'admin');
    await page.waitForURL(url('/dashboard'));
    const puts: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'PUT' && new URL(r.url()).pathname === '/api/v1/settings') puts.push(r.postData() ?? '');
    });
    await page.goto(url('/settings/general'));
    const section = page.locator('[data-testid=localization]');
    await section.locator('[name=language]').selectOption('العربية');
    expect(puts).toEqual([]);
    expect(await htmlLangDir(page)).toBe('en ltr');

    // While the stored document is locked the save waits: the button stays disabled and a second
    // submit sends nothing.
    const lock = new pg.Client({ connectionString: server.databaseURL });
    await lock.connect();
    await lock.query('BEGIN');
    await lock.query(`SELECT 1 FROM settings WHERE key = 'general_settings' FOR UPDATE`);
    const submit = section.locator('button[type=submit]');
    try {
      await submit.click();
      await expect.poll(() => puts.length).toBe(1);
      await expect.poll(() => submit.textContent()).toBe('Working...');
      expect(await submit.isDisabled()).toBe(true);
      await section.locator('form').evaluate((f: HTMLFormElement) => { f.requestSubmit(); f.requestSubmit(); });
      await submit.dispatchEvent('click');
      // A request that is never sent has no event to wait for.
      await page.waitForTimeout(300);
      expect(puts.length).toBe(1);
      expect(await htmlLangDir(page)).toBe('en ltr');
    } finally {
      await lock.query('COMMIT');
      await lock.end();
    }
    await expect.poll(() => htmlLangDir(page)).toBe('ar rtl');
    expect(puts.length).toBe(1);
    expect(JSON.parse(puts[0]!).general_settings.language).toBe('العربية');
    const row = await db.query(`SELECT value FROM settings WHERE key = 'general_settings'`);
    expect(row.rows[0].value).toEqual({ language: 'العربية', currency: 'USD', date_format: 'MM/DD/YYYY', timezone: 'UTC' });
    await page.close();
  });
});

describe('phones and touch', () => {
  // Every visible control smaller than 44 by 44 pixels, described.
  const smallControls = (page: Page) => page.evaluate(() => {
    const sel = 'button, a[href], input, select, textarea, [role^=menuitem], [role=option]';
    return [...document.querySelectorAll<HTMLElement>(sel)]
      .filter((el) => el.getClientRects().length > 0 && !el.closest('.sr-only'))
      .map((el) => ({ el, r: el.getBoundingClientRect() }))
      .filter(({ r }) => r.width < 43.5 || r.height < 43.5)
      .map(({ el, r }) => `${el.tagName.toLowerCase()} "${(el.getAttribute('aria-label') || el.textContent || '').trim()}" ${Math.round(r.width)}x${Math.round(r.height)}`);
  });

  it('puts the sidebar in a drawer at 390 px, leaves its collapsed flag alone and returns focus', async () => {
    const page = await freshPage(phone.context);
    await page.goto(url('/login'));
    await page.evaluate(() => localStorage.setItem('mrv.sidebar.collapsed', '1'));
    expect(await smallControls(page)).toEqual([]);
    await signIn(page, 'admin');
    await page.waitForURL(url('/dashboard'));
    await page.locator('.page-header h1').waitFor();
    expect(await page.locator('nav.sidebar').count()).toBe(0);
    // The page has the width of the screen, less its padding.
    expect((await page.locator('main.content').boundingBox())!.width).toBeGreaterThan(380);
    // No shortcut hint on a touch screen.
    expect(await page.locator('[data-testid=shortcut-hint]').count()).toBe(0);
    expect(await smallControls(page)).toEqual([]);

    const menuButton = page.locator('[data-testid=nav-menu]');
    await menuButton.click();
    const drawer = page.getByRole('dialog', { name: 'Menu' });
    await drawer.waitFor();
    expect(await menuButton.getAttribute('aria-expanded')).toBe('true');
    // Full labels in the drawer, whatever the stored flag says.
    expect(await drawer.getByRole('link', { name: 'Orders' }).isVisible()).toBe(true);
    expect(await drawer.evaluate((d) => d.contains(document.activeElement))).toBe(true);
    expect(await smallControls(page)).toEqual([]);
    await page.keyboard.press('Escape');
    await drawer.waitFor({ state: 'detached' });
    expect(await menuButton.evaluate((b) => b === document.activeElement)).toBe(true);

    // A link followed closes the drawer.
    await menuButton.click();
    await drawer.getByRole('link', { name: 'Orders' }).click();
    await page.waitForURL(url('/orders'));
    await drawer.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => localStorage.getItem('mrv.sidebar.collapsed'))).toBe('1');

    await page.click('[data-testid=account-menu]');
    await page.locator('[role=menu]').waitFor();
    expect(await smallControls(page)).toEqual([]);
    await page.keyboard.press('Escape');
    await page.click('[data-testid=search-button]');
    await page.locator('[data-testid=command-palette]').waitFor();
    expect(await smallControls(page)).toEqual([]);
    await page.keyboard.press('Escape');

    await page.goto(url('/waiter/tables'));
    await page.locator('.waiter-topbar h1').waitFor();
    expect(await smallControls(page)).toEqual([]);
    await page.goto(url('/no/such/page'));
    await page.locator('.not-found').waitFor();
    expect(await smallControls(page)).toEqual([]);
    await page.close();
  });

  it('keeps the sidebar on wider screens and names the shortcut of the keyboard at hand', async () => {
    const page = await freshPage(desktop.context);
    await signIn(page, 'admin');
    await page.waitForURL(url('/dashboard'));
    await page.locator('nav.sidebar').waitFor();
    expect(await page.locator('[data-testid=nav-menu]').count()).toBe(0);
    expect(await page.locator('[data-testid=shortcut-hint]').textContent()).toBe('Ctrl K');
    await page.close();
  });
});

describe('focus and keyboard', () => {
  let page: Page;
  beforeAll(async () => {
    await setLanguage('English');
    page = await freshPage(desktop.context);
    await page.goto(url('/login'));
    await page.locator('input[name=username]').waitFor();
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.name)).toBe('username');
    await signIn(page, 'admin');
    await page.waitForURL(url('/dashboard'));
    await page.locator('.page-header h1').waitFor();
  });
  afterAll(() => page.close());

  it('keeps the first key typed after Ctrl+K, holds focus in the palette and gives it back', async () => {
    await page.focus('[data-testid=search-button]');
    await page.keyboard.press('Control+k');
    await page.keyboard.type('burger');
    const input = page.locator('[data-testid=command-palette] input');
    expect(await input.inputValue()).toBe('burger');
    expect(await input.getAttribute('role')).toBe('combobox');
    const list = await input.getAttribute('aria-controls');
    expect(await page.locator(`[id="${list}"]`).getAttribute('role')).toBe('listbox');
    expect(await page.getByRole('dialog', { name: 'Search' }).count()).toBe(1);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
    expect(await input.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press('Escape');
    await page.locator('[data-testid=command-palette]').waitFor({ state: 'detached' });
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('search-button');
  });

  it('walks the account menu with the keys of a menu and closes it back onto its button', async () => {
    const button = page.locator('[data-testid=account-menu]');
    await button.focus();
    await page.keyboard.press('ArrowDown');
    await page.locator('[role=menu]').waitFor();
    expect(await focused(page)).toBe('Settings');
    await page.keyboard.press('ArrowDown');
    expect(await focused(page)).toBe('Roles & Permissions');
    await page.keyboard.press('End');
    expect(await focused(page)).toBe('Sign out');
    await page.keyboard.press('ArrowDown');
    expect(await focused(page)).toBe('Settings');
    await page.keyboard.press('ArrowUp');
    expect(await focused(page)).toBe('Sign out');
    await page.keyboard.press('Home');
    expect(await focused(page)).toBe('Settings');
    await page.keyboard.press('Escape');
    await page.locator('[role=menu]').waitFor({ state: 'detached' });
    expect(await button.evaluate((b) => b === document.activeElement)).toBe(true);
  });

  it('moves focus into a dialog, keeps it there, names it and gives it back on close', async () => {
    const button = page.locator('[data-testid=search-button]');
    await button.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Search' });
    await dialog.waitFor();
    const inside = () => dialog.evaluate((d) => d.contains(document.activeElement));
    expect(await inside()).toBe(true);
    for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      expect(await inside(), key).toBe(true);
    }
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await button.evaluate((b) => b === document.activeElement)).toBe(true);
    expect(await htmlLangDir(page)).toBe('en ltr');
  });

  // Their name fields focus themselves, which must not make the dialog forget its opener.
  it.each([['/customers', 'New Customer'], ['/suppliers', 'New Supplier']])('gives focus back to %s\'s "%s"', async (path, label) => {
    await page.goto(url(path));
    const button = page.getByRole('button', { name: label, exact: true });
    await button.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: label });
    await dialog.waitFor();
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.name)).toBe('name');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await button.evaluate((b) => b === document.activeElement)).toBe(true);
  });

  it('names the collapsed sidebar\'s links and toggle', async () => {
    await page.click('.nav-collapse');
    const nav = page.locator('nav.sidebar');
    expect(await nav.getAttribute('data-collapsed')).toBe('1');
    await nav.getByRole('link', { name: 'Orders', exact: true }).waitFor();
    expect(await nav.getByRole('link', { name: 'Inventory', exact: true }).count()).toBe(1);
    await nav.getByRole('button', { name: 'Expand' }).click();
    expect(await nav.getAttribute('data-collapsed')).toBe('0');
    expect(await nav.getByRole('button', { name: 'Collapse' }).count()).toBe(1);
  });

  it('draws locked entries at 4.5:1 and the focus ring at 3:1', async () => {
    const chef = await freshPage(desktop.context);
    await signIn(chef, 'chef');
    await chef.waitForURL(url('/kitchen/kds'));
    await chef.locator('nav.sidebar a.locked').first().waitFor();
    // Focused from the keyboard, as the ring is drawn for keyboard focus.
    await chef.locator('nav.sidebar a[data-nav="/dashboard"]').focus();
    await chef.keyboard.press('Shift+Tab');
    await chef.keyboard.press('Tab');
    expect(await chef.evaluate(() => document.activeElement?.getAttribute('data-nav'))).toBe('/dashboard');
    const ratios = await chef.evaluate(() => {
      const rgb = (c: string) => (c.match(/[\d.]+/g) ?? []).slice(0, 3).map(Number);
      const lum = (c: string) => {
        const [r, g, b] = rgb(c).map((v) => { const s = v / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; });
        return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
      };
      const ratio = (a: string, b: string) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x! + 0.05) / (y! + 0.05); };
      const background = (el: Element | null): string => {
        for (; el; el = el.parentElement) {
          const bg = getComputedStyle(el).backgroundColor;
          if (bg && !bg.startsWith('rgba(0, 0, 0, 0)') && bg !== 'transparent') return bg;
        }
        return 'rgb(255, 255, 255)';
      };
      const locked = document.querySelector('nav.sidebar a.locked')!;
      const link = document.activeElement as HTMLElement;
      const lockedText = ratio(getComputedStyle(locked).color, background(locked));
      const ring = ratio(getComputedStyle(link).outlineColor, background(link.parentElement));
      const ringOnActive = ratio(getComputedStyle(link).outlineColor, getComputedStyle(document.querySelector('nav.sidebar a.active')!).backgroundColor);
      const muted = ratio(getComputedStyle(document.querySelector('.branch')!).color, getComputedStyle(document.body).backgroundColor);
      return { lockedText, ring, ringOnActive, muted, outline: getComputedStyle(link).outlineStyle };
    });
    expect(ratios.outline).toBe('solid');
    expect(ratios.lockedText).toBeGreaterThanOrEqual(4.5);
    expect(ratios.muted).toBeGreaterThanOrEqual(4.5);
    expect(ratios.ring).toBeGreaterThanOrEqual(3);
    expect(ratios.ringOnActive).toBeGreaterThanOrEqual(3);
    console.log('contrast', JSON.stringify(ratios));
    // The lock names itself inside the link's name.
    expect(await chef.locator('nav.sidebar').getByRole('link', { name: 'Purchases Locked' }).count()).toBe(1);
    await chef.close();
  });
});
