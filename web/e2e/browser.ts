import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

export const CHROMIUM = process.env.MRV_CHROMIUM ?? '/usr/bin/chromium';

export interface LaunchOptions {
  viewport?: { width: number; height: number };
  // A phone: touch input (so the coarse-pointer rules apply) and a mobile viewport.
  phone?: boolean;
}

export const PHONE = { width: 390, height: 844 };

// Root needs --no-sandbox; the rest keeps Chromium off the closed network.
const ARGS = ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-quic'];

// The context options of a phone or of a screen of the given size.
export function screen(opts: LaunchOptions = {}) {
  return {
    viewport: opts.viewport ?? (opts.phone ? PHONE : { width: 1366, height: 860 }),
    ...(opts.phone ? { hasTouch: true, isMobile: true, deviceScaleFactor: 3 } : {}),
  };
}

// Debian's Chromium with a fresh profile.
export async function launch(opts: LaunchOptions = {}): Promise<{ context: BrowserContext; close: () => Promise<void> }> {
  const profile = mkdtempSync(join(tmpdir(), 'mrv-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM, headless: true, args: ARGS, ...screen(opts),
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// One Chromium for several contexts (a phone and a tablet side by side), each without a profile on disk.
export function launchBrowser(): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
}

export function screenshotDir(dir: string): string {
  mkdirSync(dir, { recursive: true });
  return dir;
}

// A new tab on a context without cookies, reporting its page errors.
export async function freshPage(context: BrowserContext): Promise<Page> {
  await context.clearCookies();
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  return page;
}

// Signs in through the sign-in page and waits for the landing page.
export async function signIn(page: Page, base: string, username: string, password: string): Promise<void> {
  await page.goto(`${base}/login`);
  await page.fill('input[name=username]', username);
  await page.fill('input[name=password]', password);
  await page.click('button[type=submit]');
  await page.waitForURL((u) => u.pathname !== '/login');
}
