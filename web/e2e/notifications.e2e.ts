// The notifications page, the worked example of a page on the shared template: its list states,
// its actions and their refresh of every notifications view.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { BrowserContext, Page } from 'playwright-core';
import { launch } from './browser';
import { server } from './server';

const url = (path: string) => server.base + path;

let browser: { context: BrowserContext; close: () => Promise<void> };
let db: pg.Client;
let page: Page;

beforeAll(async () => {
  browser = await launch({ phone: true });
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
  await db.query(`DELETE FROM notifications`);
  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(url('/login'));
  await page.fill('input[name=username]', 'admin');
  await page.fill('input[name=password]', server.adminPassword);
  await page.click('button[type=submit]');
  await page.waitForURL(url('/dashboard'));
});
afterAll(async () => {
  await db?.query(`DELETE FROM notifications`);
  await browser?.close();
  await db?.end();
});
beforeEach(() => db.query(`DELETE FROM notifications`));

const state = () => page.locator('[data-state]').first().getAttribute('data-state');
const unread = () => page.locator('[data-testid=unread-count]').textContent();

async function open() {
  await page.goto(url('/waiter/notifications'));
  await page.locator('.waiter-topbar h1').waitFor();
  // A failure other than a refusal is tried once more first.
  await expect.poll(state, { timeout: 5000 }).not.toBe('loading');
}

describe('notifications page', () => {
  it('shows an empty list with no unread and no "Mark all"', async () => {
    await open();
    expect(await state()).toBe('empty');
    expect(await page.locator('[data-state=empty]').textContent()).toBe('No notifications');
    expect(await unread()).toBe('0 unread');
    expect(await page.getByRole('button', { name: 'Mark all' }).count()).toBe(0);
  });

  it('marks one read by a tap and then all, each stored and shown at once', async () => {
    await db.query(
      `INSERT INTO notifications (branch_id, kind, title, body, read_at, created_at)
       SELECT id, t.kind, t.title, t.body, t.read_at, now() - t.age FROM branches,
       (VALUES ('low_stock', 'Low stock: basil', 'Below the reorder point', NULL::timestamptz, interval '1 minute'),
               ('new_reservation', 'حجز جديد', NULL, NULL, interval '2 minutes'),
               ('recv', 'Delivery received', NULL, now(), interval '3 minutes')) AS t(kind, title, body, read_at, age)`,
    );
    await open();
    expect(await state()).toBe('rows');
    expect(await unread()).toBe('2 unread');
    const notes = page.locator('.note-list li');
    expect(await notes.count()).toBe(3);
    // User text keeps its own direction.
    expect(await page.locator('.note-title', { hasText: 'حجز جديد' }).getAttribute('dir')).toBe('auto');

    await page.locator('button.note', { hasText: 'Low stock: basil' }).click();
    await expect.poll(unread).toBe('1 unread');
    const basil = await db.query(`SELECT read_at FROM notifications WHERE title = 'Low stock: basil'`);
    expect(basil.rows[0].read_at).not.toBeNull();
    expect(await page.locator('button.note').count()).toBe(1);

    await page.getByRole('button', { name: 'Mark all' }).click();
    await expect.poll(unread).toBe('0 unread');
    const left = await db.query(`SELECT count(*)::int AS n FROM notifications WHERE read_at IS NULL`);
    expect(left.rows[0].n).toBe(0);
    expect(await page.getByRole('button', { name: 'Mark all' }).count()).toBe(0);
    expect(await notes.count()).toBe(3);
  });

  it('shows "Could not load notifications" with Retry when the server fails, and the list after', async () => {
    await db.query(
      `INSERT INTO notifications (branch_id, kind, title) SELECT id, 'order_new', 'New order 1100' FROM branches`,
    );
    // A real failure of the server's query, not a faked answer.
    await db.query(`ALTER TABLE notifications RENAME TO notifications_away`);
    try {
      await open();
      expect(await state()).toBe('error');
      expect(await page.locator('[data-state=error] p').textContent()).toBe('Could not load notifications');
    } finally {
      await db.query(`ALTER TABLE notifications_away RENAME TO notifications`);
    }
    await page.getByRole('button', { name: 'Retry' }).click();
    await expect.poll(state).toBe('rows');
    expect(await page.locator('.note-title').allTextContents()).toEqual(['New order 1100']);
  });
});
