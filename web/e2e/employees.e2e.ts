// The staff page, the roles page and the account menu's password change, driven in the real browser
// against the real server. Rows are this file's own (unique names); shared tables are never emptied.
import { randomBytes } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { BrowserContext, Page } from 'playwright-core';
import { freshPage as openPage, launch, signIn as signInAs } from './browser';
import { passwordCheck } from './pages';
import { server } from './server';

const url = (path: string) => server.base + path;
const tag = randomBytes(3).toString('hex');

let browser: { context: BrowserContext; close: () => Promise<void> };
let db: pg.Client;

beforeAll(async () => {
  browser = await launch();
  db = new pg.Client({ connectionString: server.databaseURL });
  await db.connect();
});
afterAll(async () => {
  await browser?.close();
  await db?.end();
});

const freshPage = () => openPage(browser.context);
const signIn = (page: Page, username: string, password = server.adminPassword) =>
  signInAs(page, server.base, username, password);

// A user sharing the admin's password (and so its hash), holding the named roles.
async function userWith(username: string, roles: string[]) {
  await db.query(
    `INSERT INTO users (branch_id, username, display_name, password_hash)
     SELECT branch_id, $1, $1, password_hash FROM users WHERE username = 'admin'`, [username]);
  await db.query(
    `INSERT INTO user_roles (user_id, role_id) SELECT u.id, r.id FROM users u, roles r
     WHERE u.username = $1 AND r.name = ANY($2)`, [username, roles]);
}

async function roleWith(name: string, codes: string[]) {
  await db.query(`INSERT INTO roles (name, display_name) VALUES ($1, $1)`, [name]);
  await db.query(
    `INSERT INTO role_permissions (role_id, permission_id) SELECT r.id, p.id FROM roles r, permissions p
     WHERE r.name = $1 AND p.code = ANY($2)`, [name, codes]);
}

const grantsOf = async (role: string) =>
  (await db.query(
    `SELECT p.code FROM role_permissions rp JOIN roles r ON r.id = rp.role_id JOIN permissions p ON p.id = rp.permission_id
     WHERE r.name = $1 ORDER BY p.code`, [role])).rows.map((r) => r.code as string);

const toasts = (page: Page) => page.locator('.toast-message').allTextContents();
const tile = (page: Page, label: string) =>
  page.locator('[data-testid=staff-tiles] .kpi', { hasText: label }).locator('.kpi-value').textContent();

describe('staff page', () => {
  const names = ['Amal', 'Bilal', 'Carmen'].map((n) => `${n} ${tag}`);
  let page: Page;

  beforeAll(async () => {
    for (const [i, name] of names.entries()) {
      await db.query(
        `WITH u AS (INSERT INTO users (branch_id, username, display_name, password_hash)
                    SELECT id, $1, $2, 'x' FROM branches ORDER BY created_at LIMIT 1 RETURNING id, branch_id)
         INSERT INTO employees (user_id, branch_id, job_title, hourly_rate) SELECT id, branch_id, $3, $4 FROM u`,
        [`staff_${tag}_${i}`, name, i === 1 ? 'service' : 'kitchen', '12.50']);
    }
    page = await freshPage();
    await signIn(page, 'admin');
  });
  afterAll(() => page?.close());

  const staffRows = () => page.locator('[data-testid=staff-list] tbody tr');
  const rowOf = (name: string) => staffRows().filter({ hasText: name });

  it('finds staff by name and department and offers the rows-per-page choice', async () => {
    await page.goto(url('/employees'));
    await page.locator('[data-testid=staff-list] [data-state=rows]').waitFor();
    expect(await page.locator('[data-testid=staff-tiles] .kpi').count()).toBe(4);
    const active = (await db.query(`SELECT count(*)::int AS n FROM employees WHERE status = 'active'`)).rows[0].n;
    await expect.poll(() => tile(page, 'Total Staff')).toBe(String(active));

    await page.fill('input[type=search]', tag);
    await expect.poll(() => staffRows().count()).toBe(3);
    expect(await rowOf(names[0]!).locator('td').nth(3).textContent()).toBe('$12.50');
    await page.selectOption('select[aria-label=Department]', 'service');
    await expect.poll(() => staffRows().allTextContents()).toEqual([expect.stringContaining(names[1]!)]);
    // A department that matches nothing is the normal empty list.
    await page.selectOption('select[aria-label=Department]', 'delivery');
    await page.locator('[data-testid=staff-list] [data-state=empty]').waitFor();
    expect(await page.locator('[data-testid=staff-list] [data-state=empty]').textContent()).toBe('No staff found');

    await page.selectOption('select[aria-label=Department]', 'all');
    await page.fill('input[type=search]', '');
    await page.selectOption('select[aria-label="Rows per page"]', '10');
    await expect.poll(() => page.locator('[data-testid=staff-list] .pagination .muted').first().textContent())
      .toMatch(/^Showing 1–\d+ \/ \d+ records$/);
  });

  it('clocks in with a float and out with the closing cash, refreshing list, log and tiles', async () => {
    await page.goto(url('/employees'));
    await page.fill('input[type=search]', names[2]!);
    await expect.poll(() => staffRows().count()).toBe(1);
    const before = Number(await tile(page, 'On Shift Now'));

    await rowOf(names[2]!).getByRole('button', { name: 'Clock In' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.locator('input[name=opening_float]').fill('abc');
    await dialog.locator('button[type=submit]').click();
    await expect.poll(() => toasts(page)).toContain('Enter a valid amount');
    await dialog.locator('input[name=opening_float]').fill('75.5');
    await dialog.locator('button[type=submit]').click();
    await dialog.waitFor({ state: 'detached' });

    await expect.poll(() => rowOf(names[2]!).textContent()).toContain('On Shift');
    await expect.poll(() => tile(page, 'On Shift Now')).toBe(String(before + 1));
    const logTop = page.locator('[data-testid=shift-log] tbody tr').first();
    await expect.poll(() => logTop.textContent()).toContain(names[2]!);
    expect(await logTop.textContent()).toContain('$75.50');
    const stored = await db.query(
      `SELECT s.opening_float::text AS f, s.status FROM shifts s JOIN employees e ON e.id = s.employee_id
       JOIN users u ON u.id = e.user_id WHERE u.display_name = $1`, [names[2]]);
    expect(stored.rows).toEqual([{ f: '75.5000', status: 'open' }]);

    await logTop.getByRole('button', { name: 'Clock Out' }).click();
    await dialog.locator('input[name=closing_cash]').fill('310.25');
    await dialog.locator('button[type=submit]').click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => logTop.textContent()).toContain('$310.25');
    expect(await logTop.getByRole('button', { name: 'Clock Out' }).count()).toBe(0);
    await expect.poll(() => rowOf(names[2]!).textContent()).toContain('Off Shift');
    await expect.poll(() => tile(page, 'On Shift Now')).toBe(String(before));
    const closed = await db.query(
      `SELECT s.closing_cash::text AS c, s.status FROM shifts s JOIN employees e ON e.id = s.employee_id
       JOIN users u ON u.id = e.user_id WHERE u.display_name = $1`, [names[2]]);
    expect(closed.rows).toEqual([{ c: '310.2500', status: 'closed' }]);
  });

  it('reads right to left in Arabic', async () => {
    await db.query(
      `INSERT INTO settings (branch_id, key, value) SELECT id, 'general_settings', $1::jsonb FROM branches LIMIT 1
       ON CONFLICT (branch_id, key) DO UPDATE SET value = EXCLUDED.value`,
      [JSON.stringify({ language: 'العربية', currency: 'USD', date_format: 'MM/DD/YYYY' })]);
    try {
      const ar = await freshPage();
      await signIn(ar, 'admin');
      await ar.goto(url('/employees'));
      await ar.locator('[data-testid=staff-list] [data-state=rows]').waitFor();
      expect(await ar.evaluate(() => `${document.documentElement.lang} ${document.documentElement.dir}`)).toBe('ar rtl');
      expect(await ar.locator('[data-testid=staff-tiles] .kpi-label').allTextContents())
        .toEqual(['إجمالي الموظفين', 'في الوردية الآن', 'الحضور المتأخر', 'تكلفة العمالة']);
      await ar.goto(url('/employees/roles-permissions'));
      await ar.locator('[data-testid=perm-matrix]').waitFor();
      expect(await ar.locator('[data-testid=perm-matrix] thead th').allTextContents())
        .toEqual(['الوحدة', 'عرض', 'إنشاء', 'تعديل', 'حذف', 'اعتماد', 'استرداد', 'تجاوز']);
      await ar.close();
    } finally {
      await db.query(`DELETE FROM settings WHERE key = 'general_settings'`);
    }
  });
});

describe('roles page', () => {
  const role = `e2e_lead_${tag}`;
  const outside = `e2e.export_${tag}`;
  let page: Page;

  beforeAll(async () => {
    // A code whose action has no column: it must travel back unchanged.
    await db.query(`INSERT INTO permissions (code, module, action) VALUES ($1, 'reports', 'export')`, [outside]);
    page = await freshPage();
    await signIn(page, 'admin');
  });
  afterAll(async () => {
    await page?.close();
    await db.query(`DELETE FROM role_permissions WHERE permission_id IN (SELECT id FROM permissions WHERE code = $1)`, [outside]);
    await db.query(`DELETE FROM permissions WHERE code = $1`, [outside]);
  });

  const cell = (module: string, column: number) =>
    page.locator(`[data-testid=perm-matrix] tr[data-module="${module}"] td`).nth(column).locator('input');
  const roleButton = (label: string) => page.locator('[data-testid=role-list] button', { hasText: label });

  it('creates a role, ticks and half-ticks cells, reverts, and saves every granted code', async () => {
    await page.goto(url('/employees/roles-permissions'));
    await page.locator('[data-testid=perm-matrix]').waitFor();
    expect(await page.getByRole('link', { name: 'View audit log' }).getAttribute('href')).toBe('/audit-log');

    await page.getByRole('button', { name: 'Create Role' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Create Role' });
    await dialog.locator('input[name=name]').fill(`E2E  Lead\t${tag.toUpperCase()}`);
    await dialog.locator('button[type=submit]').click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => roleButton(role).textContent()).toBe(`${role}0`);
    const stored = await db.query(`SELECT display_name, is_system FROM roles WHERE name = $1`, [role]);
    expect(stored.rows).toEqual([{ display_name: '', is_system: false }]);
    expect(await roleButton(role).getAttribute('aria-current')).toBe('true');

    // One of the inventory edit codes and the code outside the matrix, written behind the page.
    await db.query(
      `INSERT INTO role_permissions (role_id, permission_id) SELECT r.id, p.id FROM roles r, permissions p
       WHERE r.name = $1 AND p.code = ANY($2)`, [role, ['inventory.waste', outside]]);
    await page.reload();
    await roleButton(role).click();
    await expect.poll(() => cell('inventory', 3).getAttribute('data-state')).toBe('some');
    expect(await cell('inventory', 3).evaluate((el: HTMLInputElement) => el.indeterminate)).toBe(true);
    expect(await roleButton(role).textContent()).toBe(`${role}2`);

    await cell('inventory', 3).click();
    expect(await cell('inventory', 3).getAttribute('data-state')).toBe('all');
    await cell('orders', 1).click();
    await page.getByRole('button', { name: 'Reset to Default' }).click();
    await expect.poll(() => toasts(page)).toContain('Changes reverted to saved permissions');
    expect(await cell('inventory', 3).getAttribute('data-state')).toBe('some');
    expect(await cell('orders', 1).getAttribute('data-state')).toBe('none');

    await cell('inventory', 3).click();
    await cell('orders', 1).click();
    const puts: string[] = [];
    page.on('request', (r) => { if (r.method() === 'PUT') puts.push(r.postData() ?? ''); });
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await expect.poll(() => toasts(page)).toContain('Permissions saved');
    expect(puts.length).toBe(1);
    const sent: string[] = JSON.parse(puts[0]!).codes;
    const inventoryEdit = (await db.query(
      `SELECT code FROM permissions WHERE module = 'inventory' AND action = 'edit' ORDER BY code`)).rows.map((r) => r.code);
    const expected = [...inventoryEdit, 'orders.view', outside].sort();
    expect([...sent].sort()).toEqual(expected);
    expect(await grantsOf(role)).toEqual(expected);
    await expect.poll(() => roleButton(role).textContent()).toBe(`${role}${expected.length}`);

    // Emptying a cell removes all of its codes at once.
    await cell('inventory', 3).click();
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await expect.poll(async () => (await grantsOf(role)).some((c) => c.startsWith('inventory.'))).toBe(false);
  });

  // Opens the role, unticks its roles.manage cell (the roles module's edit column) and saves.
  async function untickManageAndSave(on: Page, roleName: string) {
    await on.goto(url('/employees/roles-permissions'));
    await on.locator('[data-testid=role-list] button', { hasText: roleName }).click();
    const manage = on.locator('[data-testid=perm-matrix] tr[data-module="roles"] td').nth(3).locator('input');
    await expect.poll(() => manage.getAttribute('data-state')).toBe('all');
    await manage.click();
    await on.getByRole('button', { name: 'Save Changes' }).click();
  }

  it('refuses to take role management from the user\'s only role that grants it, and asks when another does', async () => {
    const only = `e2e_mgr_${tag}`;
    const spare = `e2e_spare_${tag}`;
    await roleWith(only, ['roles.view', 'roles.manage']);
    await roleWith(spare, []);
    await userWith(`e2e_manager_${tag}`, [only, spare]);
    const mine = await freshPage();
    await signIn(mine, `e2e_manager_${tag}`);
    const puts: string[] = [];
    mine.on('request', (r) => { if (r.method() === 'PUT') puts.push(r.url()); });
    await untickManageAndSave(mine, only);
    await expect.poll(() => mine.locator('.toast-message').allTextContents()).toContain(
      'You cannot take role management away from yourself: none of your other roles grants it');
    expect(puts).toEqual([]);
    expect(await grantsOf(only)).toEqual(['roles.manage', 'roles.view']);

    // With the spare role granting it too, the page asks first; Cancel sends nothing, confirming saves.
    await db.query(
      `INSERT INTO role_permissions (role_id, permission_id) SELECT r.id, p.id FROM roles r, permissions p
       WHERE r.name = $1 AND p.code = 'roles.manage'`, [spare]);
    await mine.getByRole('button', { name: 'Save Changes' }).click();
    const ask = mine.getByRole('dialog', { name: 'Remove role management from this role?' });
    await ask.waitFor();
    await ask.getByRole('button', { name: 'Cancel' }).click();
    await ask.waitFor({ state: 'detached' });
    expect(puts).toEqual([]);
    await mine.getByRole('button', { name: 'Save Changes' }).click();
    await ask.getByRole('button', { name: 'Save Changes' }).click();
    await expect.poll(() => grantsOf(only)).toEqual(['roles.view']);
    expect(puts.length).toBe(1);
    await mine.close();
  });

  it('shows the server\'s refusal when the other grant went away behind the page', async () => {
    const first = `e2e_first_${tag}`;
    const second = `e2e_second_${tag}`;
    await roleWith(first, ['roles.view', 'roles.manage']);
    await roleWith(second, ['roles.manage']);
    await userWith(`e2e_last_${tag}`, [first, second]);
    // Every other holder steps aside for this case and comes back afterwards.
    const others = (await db.query(
      `DELETE FROM role_permissions rp USING permissions p, roles r
       WHERE rp.permission_id = p.id AND p.code = 'roles.manage' AND r.id = rp.role_id AND r.name <> ALL($1)
       RETURNING rp.role_id, rp.permission_id`, [[first, second]])).rows;
    try {
      const last = await freshPage();
      await signIn(last, `e2e_last_${tag}`);
      await untickManageAndSave(last, first);
      const ask = last.getByRole('dialog', { name: 'Remove role management from this role?' });
      await ask.waitFor();
      await db.query(
        `DELETE FROM role_permissions rp USING roles r WHERE rp.role_id = r.id AND r.name = $1`, [second]);
      await ask.getByRole('button', { name: 'Save Changes' }).click();
      await expect.poll(() => last.locator('.toast-message').allTextContents())
        .toContain('At least one user must keep roles.manage');
      expect(await grantsOf(first)).toEqual(['roles.manage', 'roles.view']);
      await last.close();
    } finally {
      for (const r of others) {
        await db.query(`INSERT INTO role_permissions (role_id, permission_id) VALUES ($1, $2) ON CONFLICT DO NOTHING`,
          [r.role_id, r.permission_id]);
      }
    }
  });
});

describe('changing one\'s own password', () => {
  let hash: string;
  beforeAll(async () => {
    hash = (await db.query(`SELECT password_hash FROM users WHERE username = 'admin'`)).rows[0].password_hash;
  });
  // Every other file signs in with the first password.
  afterAll(() => db.query(`UPDATE users SET password_hash = $1 WHERE username = 'admin'`, [hash]));

  it('lets the bootstrap admin change the first password, then refuses the old one', async () => {
    const page = await freshPage();
    await signIn(page, 'admin');
    const posts: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/v1/auth/change-password') posts.push(r.postData() ?? '');
    });
    await page.click('[data-testid=account-menu]');
    await page.getByRole('menuitem', { name: 'Change password' }).click();
    const dialog = page.getByRole('dialog', { name: 'Change password' });
    await dialog.waitFor();
    const error = dialog.locator('[data-testid=password-error]');
    const fill = async (current: string, next: string, repeat: string) => {
      await dialog.locator('input[name=current_password]').fill(current);
      await dialog.locator('input[name=new_password]').fill(next);
      await dialog.locator('input[name=repeat_password]').fill(repeat);
      await dialog.locator('button[type=submit]').click();
    };
    const fresh = `new-${tag}-password`;

    await fill(server.adminPassword, fresh, `${fresh}x`);
    await expect.poll(() => error.textContent()).toBe('The new passwords do not match');
    expect(posts).toEqual([]);
    await fill('not-the-password', fresh, fresh);
    await expect.poll(() => error.textContent(), passwordCheck).toBe('Current password is incorrect');
    await fill(server.adminPassword, 'short', 'short');
    await expect.poll(() => error.textContent()).toBe('New password must be at least 8 characters');
    expect(posts.length).toBe(2);
    expect(JSON.parse(posts[0]!)).toEqual({ current_password: 'not-the-password', new_password: fresh });

    await fill(server.adminPassword, fresh, fresh);
    await page.waitForURL(url('/login'));
    await expect.poll(() => toasts(page)).toContain('Password changed. Sign in with your new password.');
    // This browser's session ended on the server.
    const me = await page.evaluate(async () => (await fetch('/api/v1/auth/me')).status);
    expect(me).toBe(401);

    await page.fill('input[name=username]', 'admin');
    await page.fill('input[name=password]', server.adminPassword);
    await page.click('button[type=submit]');
    await expect.poll(() => page.locator('.form-error').textContent(), passwordCheck).toBe('Invalid username or password');
    await signIn(page, 'admin', fresh);
    expect(new URL(page.url()).pathname).toBe('/dashboard');
    await page.close();
  });
});
