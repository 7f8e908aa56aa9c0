// Starts the real server binary on a fresh database of the test PostgreSQL for each browser test worker,
// with a second user who shares the admin's password, and removes it all afterwards.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { randomBytes } from 'node:crypto';
import pg from 'pg';
import type { GlobalSetupContext } from 'vitest/node';

export interface E2EServer {
  base: string;
  databaseURL: string;
  adminPassword: string;
  screenshots: string;
}

declare module 'vitest' {
  export interface ProvidedContext {
    servers: E2EServer[];
  }
}

// Browser test files run in this many workers at once, each against a server and a database of its own.
export const WORKERS = Math.max(1, Number(process.env.MRV_E2E_WORKERS ?? 3));

const webDir = resolve(__dirname, '..');
const buildDir = resolve(process.env.MRV_BUILD_DIR ?? join(webDir, '..', 'build'));

// The address the server's log says it bound: it listens on port 0, or falls back from a busy port. The
// line's end is awaited, so that a port read while its digits are still arriving is never taken.
const listening = /http listening"? addr=(\S*):(\d+)[ \t]*\r?\n/;

// Waits for the listening line, then for the readiness probe there; the server's base URL.
async function waitReady(proc: ChildProcess, log: () => string): Promise<string> {
  const end = Date.now() + 60_000;
  let base = '';
  while (Date.now() < end) {
    if (!base) {
      const m = listening.exec(log());
      if (m) base = `http://${!m[1] || m[1] === '0.0.0.0' ? '127.0.0.1' : m[1]}:${m[2]}`;
    }
    if (proc.exitCode !== null) throw new Error(`the server exited with ${proc.exitCode}:\n${log()}`);
    if (base) {
      try {
        const res = await fetch(`${base}/readyz`);
        if (res.status === 200) return base;
      } catch {
        // not serving yet
      }
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`the server did not become ready:\n${log()}`);
}

export default async function setup({ provide }: GlobalSetupContext) {
  const started = await Promise.allSettled(Array.from({ length: WORKERS }, async () => {
    const s = await startServer();
    try {
      await addChef(s.info.databaseURL);
    } catch (e) {
      await s.teardown();
      throw e;
    }
    return s;
  }));
  const servers = started.flatMap((s) => (s.status === 'fulfilled' ? [s.value] : []));
  const failed = started.find((s): s is PromiseRejectedResult => s.status === 'rejected');
  if (failed) {
    await Promise.all(servers.map((s) => s.teardown()));
    throw failed.reason;
  }
  provide('servers', servers.map((s) => s.info));
  return async () => {
    await Promise.all(servers.map((s) => s.teardown()));
  };
}

// The kitchen role gets a few codes; its user shares the admin's password (and so its hash).
async function addChef(databaseURL: string): Promise<void> {
  const db = new pg.Client({ connectionString: databaseURL });
  await db.connect();
  try {
    await db.query(
      `INSERT INTO role_permissions (role_id, permission_id)
       SELECT r.id, p.id FROM roles r, permissions p WHERE r.name = 'kitchen' AND p.code = ANY($1)
       ON CONFLICT DO NOTHING`,
      [['dashboard.view', 'kitchen.view', 'inventory.view', 'orders.view']],
    );
    const u = await db.query(
      `INSERT INTO users (branch_id, username, display_name, password_hash)
       SELECT branch_id, 'chef', 'Lina Haddad', password_hash FROM users WHERE username = 'admin' RETURNING id`,
    );
    await db.query(`INSERT INTO user_roles (user_id, role_id) SELECT $1, id FROM roles WHERE name = 'kitchen'`, [u.rows[0].id]);
  } finally {
    await db.end();
  }
}

export interface StartedServer {
  info: E2EServer;
  teardown: () => Promise<void>;
}

// The server binary on a new database of MRV_TEST_DATABASE_URL, with nothing but what its first start
// writes. A test file that needs a database of its own starts one too.
export async function startServer(): Promise<StartedServer> {
  const adminURL = process.env.MRV_TEST_DATABASE_URL;
  if (!adminURL) throw new Error('MRV_TEST_DATABASE_URL must name the test PostgreSQL (./scripts/test sets it)');
  const binary = resolve(process.env.MRV_SERVER_BINARY ?? join(buildDir, 'mirevo'));
  if (!existsSync(binary)) throw new Error(`no server binary at ${binary} (build first)`);
  const name = `mrv_web_e2e_${process.pid}_${randomBytes(4).toString('hex')}`;
  const admin = new pg.Client({ connectionString: adminURL });
  await admin.connect();
  await admin.query(`CREATE DATABASE ${name}`);
  await admin.end();
  const dbURL = new URL(adminURL);
  dbURL.pathname = `/${name}`;
  const databaseURL = dbURL.toString();

  const dir = mkdtempSync(join(tmpdir(), 'mrv-web-e2e-'));
  const adminPassword = `e2e-${randomBytes(6).toString('hex')}`;
  let output = '';
  const proc = spawn(binary, [], {
    cwd: dir,
    env: {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      HOME: dir,
      MRV_DATABASE_URL: databaseURL,
      MRV_HTTP_ADDR: '127.0.0.1:0',
      MRV_BOOTSTRAP_ADMIN_PASSWORD: adminPassword,
      MRV_DATA_DIR: join(dir, 'data'),
      MRV_BACKUP_DIR: join(dir, 'backups'),
      MRV_ENV: 'test',
      MRV_LOGIN_RATE_LIMIT: '100000',
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  proc.stdout!.on('data', (c) => (output += c));
  proc.stderr!.on('data', (c) => (output += c));

  const teardown = async () => {
    if (proc.exitCode === null) {
      proc.kill('SIGTERM');
      await new Promise((r) => {
        const t = setTimeout(() => { proc.kill('SIGKILL'); r(null); }, 15_000);
        proc.once('exit', () => { clearTimeout(t); r(null); });
      });
    }
    const c = new pg.Client({ connectionString: adminURL });
    await c.connect();
    await c.query(`DROP DATABASE IF EXISTS ${name} WITH (FORCE)`);
    await c.end();
    rmSync(dir, { recursive: true, force: true });
  };

  let base: string;
  try {
    base = await waitReady(proc, () => output);
  } catch (e) {
    await teardown();
    throw e;
  }
  return { info: { base, databaseURL, adminPassword, screenshots: join(buildDir, 'screenshots') }, teardown };
}
