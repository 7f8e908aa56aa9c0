import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext } from 'playwright-core';

export const CHROMIUM = process.env.MRV_CHROMIUM ?? '/usr/bin/chromium';

export interface LaunchOptions {
  viewport?: { width: number; height: number };
  // A phone: touch input (so the coarse-pointer rules apply) and a mobile viewport.
  phone?: boolean;
}

export const PHONE = { width: 390, height: 844 };

// Debian's Chromium with a fresh profile; root needs --no-sandbox.
export async function launch(opts: LaunchOptions = {}): Promise<{ context: BrowserContext; close: () => Promise<void> }> {
  const profile = mkdtempSync(join(tmpdir(), 'mrv-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-quic'],
    viewport: opts.viewport ?? (opts.phone ? PHONE : { width: 1366, height: 860 }),
    ...(opts.phone ? { hasTouch: true, isMobile: true, deviceScaleFactor: 3 } : {}),
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function screenshotDir(dir: string): string {
  mkdirSync(dir, { recursive: true });
  return dir;
}
