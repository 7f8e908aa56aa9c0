// The sign-in page while the server's sign-in lane is full: told to come back, it waits, says
// "Signing in…" and asks again by itself, instead of showing an error.
import { request } from 'node:http';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import { launch, screenshotDir } from './browser';
import { server } from './server';

let db: pg.Client;
// The settings as this file found them, put back after it: the files of a worker share a server.
let saved: unknown[] = [];

beforeAll(async () => {
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  saved = (await db.query(`SELECT value FROM settings WHERE key = 'general_settings'`)).rows;
});
afterAll(async () => {
  await db?.query(`DELETE FROM settings WHERE key = 'general_settings'`);
  for (const row of saved as { value: unknown }[]) {
    await db?.query(
      `INSERT INTO settings (branch_id, key, value) SELECT id, 'general_settings', $1::jsonb FROM branches LIMIT 1`,
      [JSON.stringify(row.value)],
    );
  }
  await db?.end();
});

// A sign-in sent from the given local address; resolves with its status.
function loginFrom(localAddress: string, password: string): Promise<number> {
  const body = JSON.stringify({ username: 'admin', password });
  return new Promise((resolve) => {
    const req = request(`${server.base}/api/v1/auth/login`, {
      method: 'POST', localAddress, agent: false,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
    }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode ?? 0));
    });
    req.on('error', () => resolve(0));
    req.end(body);
  });
}

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

const cases = [
  { name: 'in English at 1440', language: 'english', opts: { viewport: { width: 1440, height: 900 } }, text: 'Signing in…' },
  { name: 'in Arabic on a phone', language: 'arabic', opts: { phone: true }, text: 'جارٍ تسجيل الدخول…' },
];

describe('signing in while the sign-in lane is full', () => {
  for (const c of cases) {
    it(`${c.name} waits and asks again until it is let in`, async () => {
      await db.query(
        `INSERT INTO settings (branch_id, key, value) SELECT id, 'general_settings', $1::jsonb FROM branches LIMIT 1
         ON CONFLICT (branch_id, key) DO UPDATE SET value = EXCLUDED.value`,
        [JSON.stringify({ language: c.language })],
      );
      const { context, close } = await launch(c.opts);
      try {
        const page = await context.newPage();
        const statuses: number[] = [];
        page.on('response', (r) => {
          if (r.url().endsWith('/api/v1/auth/login')) statuses.push(r.status());
        });
        let errorShown = false;
        await page.goto(`${server.base}/login`);
        await page.fill('input[name=username]', 'admin');
        await page.fill('input[name=password]', server.adminPassword);

        // A shift's terminals queue for the key derivations, then four more from the browser's own address
        // take the places one address may hold: the browser's sign-in is told to come back.
        // Each derivation takes a good fraction of a second, two or so at a time: the queue lasts seconds.
        const queued = Array.from({ length: 120 }, (_, i) => loginFrom(`127.0.5.${i + 1}`, 'not-the-password'));
        await pause(500);
        for (let i = 0; i < 4; i++) queued.push(loginFrom('127.0.0.1', 'not-the-password'));
        await pause(300);
        await page.click('button[type=submit]');

        const status = page.locator('.login-waiting');
        await expect.poll(async () => {
          if (await page.locator('.form-error').count()) errorShown = true;
          return (await status.count()) ? status.textContent() : '';
        }, { timeout: 30_000 }).toBe(c.text);
        await page.screenshot({ path: join(screenshotDir(server.screenshots), `signin-waiting-${c.language}.png`) });
        await page.waitForURL((u) => u.pathname === '/dashboard', { timeout: 90_000 });
        expect(errorShown || (await page.locator('.form-error').count()) > 0).toBe(false);
        expect(statuses).toContain(503);
        expect(statuses.at(-1)).toBe(200);
        expect(new Set(await Promise.all(queued))).toEqual(new Set([401]));
      } finally {
        await close();
      }
    }, 150_000);
  }
});
