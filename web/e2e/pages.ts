// Steps the page tests share: signing in, and a list that fails for real and recovers on Retry.
import { expect } from 'vitest';
import type pg from 'pg';
import type { BrowserContext, Page } from 'playwright-core';
import { server } from './server';

// A refused sign-in shows its message only after a full password check, which a loaded machine holds up
// as long as it holds up the navigation of one that succeeds: the same 30 seconds as that.
export const passwordCheck = { timeout: 30_000 };

export async function signIn(page: Page, username: string, password = server.adminPassword): Promise<void> {
  // Off the app first: a page left open whose session was just cleared sends itself to the sign-in
  // page on its next poll, and that navigation would cut this one off.
  await page.goto('about:blank');
  await page.goto(`${server.base}/login`);
  await page.fill('input[name=username]', username);
  await page.fill('input[name=password]', password);
  await page.click('button[type=submit]');
  await page.waitForURL((u) => u.pathname !== '/login');
}

// While the table is renamed the server's query fails (a real failure, not a faked answer).
export async function withTableAway(db: pg.Client, table: string, action: () => Promise<void>): Promise<void> {
  await db.query(`ALTER TABLE ${table} RENAME TO ${table}_away`);
  try {
    await action();
  } finally {
    await db.query(`ALTER TABLE ${table}_away RENAME TO ${table}`);
  }
}

// The page's list shows its "Could not load …" text while the table is away, and its rows after Retry.
export async function failedListRecovers(page: Page, db: pg.Client, table: string, path: string, message: string): Promise<void> {
  await withTableAway(db, table, async () => {
    await page.goto(server.base + path);
    await page.locator('[data-state=error]').waitFor({ timeout: 10_000 });
    expect(await page.locator('[data-state=error] p').textContent()).toBe(message);
  });
  await page.getByRole('button', { name: 'Retry' }).click();
  await page.locator('[data-state=rows]').waitFor();
}

// Runs the steps with the restaurant's language set to Arabic, and removes the setting after.
export async function inArabic(db: pg.Client, steps: () => Promise<void>): Promise<void> {
  await db.query(
    `INSERT INTO settings (branch_id, key, value) SELECT id, 'general_settings', $1::jsonb FROM branches LIMIT 1
     ON CONFLICT (branch_id, key) DO UPDATE SET value = EXCLUDED.value`,
    [JSON.stringify({ language: 'العربية', currency: 'USD', date_format: 'MM/DD/YYYY' })],
  );
  try {
    await steps();
  } finally {
    await db.query(`DELETE FROM settings WHERE key = 'general_settings'`);
  }
}

// The first column of the first row as text ('' when there is none).
export async function firstValue(db: pg.Client, sql: string, params: unknown[] = []): Promise<string> {
  const r = await db.query(sql, params);
  return String(Object.values(r.rows[0] ?? {})[0] ?? '');
}

// A role named `name` holding these permission codes, and a user of the same name who shares the
// admin's password and holds it.
export async function userWithCodes(db: pg.Client, name: string, codes: string[]): Promise<void> {
  await db.query(`INSERT INTO roles (name, display_name) VALUES ($1, $1)`, [name]);
  await db.query(
    `INSERT INTO role_permissions (role_id, permission_id) SELECT r.id, p.id FROM roles r, permissions p
     WHERE r.name = $1 AND p.code = ANY($2)`, [name, codes]);
  await db.query(
    `INSERT INTO users (branch_id, username, display_name, password_hash)
     SELECT branch_id, $1, $1, password_hash FROM users WHERE username = 'admin'`, [name]);
  await db.query(
    `INSERT INTO user_roles (user_id, role_id) SELECT u.id, r.id FROM users u, roles r WHERE u.username = $1 AND r.name = $1`,
    [name]);
}

export const langDir = (page: Page) => page.evaluate(() => `${document.documentElement.lang} ${document.documentElement.dir}`);

// A call to the real API as the user signed in on the browser context; `data` is the envelope's data,
// `error` its error.
export async function apiAs<T>(context: BrowserContext, method: string, path: string, body?: unknown):
  Promise<{ status: number; data: T; error?: { code: string; message: string } }> {
  const csrf = (await context.cookies()).find((c) => c.name === 'mrv_csrf')?.value ?? '';
  const res = await context.request.fetch(`${server.base}/api/v1${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': decodeURIComponent(csrf) },
    data: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  const json = text ? JSON.parse(text) : {};
  return { status: res.status(), data: json.data, error: json.error };
}

// How far the page scrolls sideways, in pixels (0 when it fits its width).
export const sidewaysScroll = (page: Page) => page.evaluate(() => {
  const root = document.documentElement;
  return Math.max(root.scrollWidth, document.body.scrollWidth) - root.clientWidth;
});

// Where the page grows sideways: up to three elements past the edge whose parent is not, outside any
// scroller, each as its tag, classes, text and horizontal extent.
export const pastTheEdge = (page: Page) => page.evaluate(() => {
  const root = document.documentElement;
  const past = (el: Element | null) => {
    if (!el) return false;
    const r = el.getBoundingClientRect();
    return r.right > root.clientWidth + 0.5 || r.left < -0.5;
  };
  const scrolled = (el: Element) => {
    for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
      if (getComputedStyle(p).overflowX !== 'visible') return true;
    }
    return false;
  };
  const wide: string[] = [];
  for (const el of document.body.querySelectorAll('*')) {
    if (wide.length < 3 && past(el) && !past(el.parentElement) && !scrolled(el) && getComputedStyle(el).position !== 'fixed') {
      const r = el.getBoundingClientRect();
      const name = (el.getAttribute('aria-label') ?? el.textContent ?? '').trim().replace(/\s+/g, ' ').slice(0, 24);
      const cls = typeof el.className === 'string' && el.className ? `.${el.className.trim().split(/\s+/).join('.')}` : '';
      wide.push(`${el.tagName.toLowerCase()}${cls} "${name}" ${Math.round(r.left)}..${Math.round(r.right)}`);
    }
  }
  return wide;
});

// The visible controls under `min` pixels wide or high, each as its tag, type, classes, text or label and
// its size. A check box or radio button inside a label counts at its label's size: a tap on the label
// ticks it.
export function smallControls(page: Page, min = 44): Promise<string[]> {
  return page.evaluate((least) => {
    const controls = document.querySelectorAll<HTMLElement>(
      'a[href], button, input:not([type=hidden]), select, textarea, summary, [role=button], [role=tab], [role=radio], '
      + '[role=switch], [role=checkbox], [role=menuitem], [role=option], [tabindex]:not([tabindex="-1"])');
    const out = new Set<string>();
    for (const el of controls) {
      let r = el.getBoundingClientRect();
      const style = getComputedStyle(el);
      // Not drawn, or drawn for screen readers alone.
      if (r.width <= 1 || r.height <= 1 || style.visibility === 'hidden' || el.closest('[aria-hidden=true], [inert]')) continue;
      const label = el instanceof HTMLInputElement && (el.type === 'checkbox' || el.type === 'radio') ? el.closest('label') : null;
      if (label) r = label.getBoundingClientRect();
      if (r.width < least - 0.5 || r.height < least - 0.5) {
        const name = (el.getAttribute('aria-label') || el.textContent?.trim() || el.getAttribute('name') || '')
          .replace(/\s+/g, ' ').slice(0, 24);
        const cls = typeof el.className === 'string' && el.className ? `.${el.className.trim().split(/\s+/).join('.')}` : '';
        const type = el instanceof HTMLInputElement ? `[${el.type}]` : '';
        out.add(`${el.tagName.toLowerCase()}${type}${cls} "${name}" ${Math.round(r.width)}×${Math.round(r.height)}`);
      }
    }
    return [...out];
  }, min);
}

// For one thumb: whether the page scrolls sideways, and every visible control under 44 by 44 pixels.
export async function handheldReport(page: Page): Promise<{ wide: boolean; small: string[] }> {
  return { wide: (await sidewaysScroll(page)) > 0, small: await smallControls(page) };
}
