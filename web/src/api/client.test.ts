import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, buildQuery, createApiClient, readCookie, retryAfterSeconds } from './client';
import { csvURL } from './csv';
import { fireKey, newIdempotencyKey, timeKey } from './keys';

interface Seen {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
}

// Answers by path: [status, content type, body].
const answers: Record<string, [number, string, string]> = {
  '/api/v1/thing': [200, 'application/json', '{"data":{"id":"t1","name":"Thing"}}'],
  '/api/v1/list': [200, 'application/json', '{"data":[{"id":1}],"total":41,"page":2,"per_page":20}'],
  '/api/v1/empty-list': [200, 'application/json', '{"data":null,"total":0,"page":1,"per_page":25}'],
  '/api/v1/bare': [200, 'application/json', '{"groups":[]}'],
  '/api/v1/null-data': [200, 'application/json', '{"data":null,"note":"kept"}'],
  '/api/v1/not-json': [200, 'text/plain', 'hello'],
  '/api/v1/nothing': [204, '', ''],
  '/api/v1/refused': [422, 'application/json',
    '{"error":{"code":"validation_failed","message":"Name is required","details":{"field":"name"}}}'],
  '/api/v1/down': [503, 'text/plain', ''],
  '/api/v1/plain404': [404, 'text/plain', '404 page not found\n'],
  '/api/v1/auth/login': [401, 'application/json', '{"error":{"code":"invalid_credentials","message":"Invalid username or password"}}'],
  '/api/v1/auth/me': [401, 'application/json', '{"error":{"code":"unauthorized","message":"Sign in required"}}'],
};

let server: Server;
let base = '';
let seen: Seen[] = [];
let cookie = '';

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      seen.push({ method: req.method!, url: req.url!, headers: req.headers, body });
      const [status, type, text] = answers[req.url!.split('?')[0]!] ?? [404, 'text/plain', '404 page not found\n'];
      res.writeHead(status, type ? { 'Content-Type': type } : {});
      res.end(text);
    });
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/api/v1`;
});
afterAll(() => new Promise((r) => server.close(r)));
beforeEach(() => {
  seen = [];
  cookie = '';
});

const client = () => createApiClient({ base, cookies: () => cookie });

describe('requests', () => {
  it('sends the CSRF cookie on writing methods only, decoded, and nothing without the cookie', async () => {
    const api = client();
    cookie = 'mrv_session=s3cret; mrv_csrf=ab%2Bcd%3D%3D; other=1';
    await api.get('/thing');
    await api.post('/thing', { a: 1 });
    await api.put('/thing', { a: 2 });
    await api.patch('/thing', { a: 3 });
    await api.delete('/thing');
    cookie = 'mrv_session=s3cret';
    await api.post('/thing', {});
    cookie = 'mrv_csrf=';
    await api.post('/thing', {});
    expect(seen.map((s) => [s.method, s.headers['x-csrf-token']])).toEqual([
      ['GET', undefined],
      ['POST', 'ab+cd=='],
      ['PUT', 'ab+cd=='],
      ['PATCH', 'ab+cd=='],
      ['DELETE', 'ab+cd=='],
      ['POST', undefined],
      ['POST', undefined],
    ]);
  });

  it('carries a JSON body with its type only when there is one, and the idempotency key on POST', async () => {
    const api = client();
    await api.post('/thing', { amount: '12.50', method: 'cash' }, 'key-123');
    await api.post('/thing');
    await api.delete('/thing');
    expect(seen[0]!.body).toBe('{"amount":"12.50","method":"cash"}');
    expect(seen[0]!.headers['content-type']).toBe('application/json');
    expect(seen[0]!.headers['idempotency-key']).toBe('key-123');
    for (const s of seen.slice(1)) {
      expect(s.body).toBe('');
      expect(s.headers['content-type']).toBeUndefined();
      expect(s.headers['idempotency-key']).toBeUndefined();
    }
  });

  it('builds the query string from the parameters', async () => {
    await client().get('/thing', { status: 'open', q: 'a b&c=d', page: 2, none: undefined, empty: '', zero: 0, flag: false });
    expect(seen[0]!.url).toBe('/api/v1/thing?status=open&q=a%20b%26c%3Dd&page=2&zero=0&flag=false');
    expect(buildQuery({})).toBe('');
    expect(buildQuery({ 'ü n': 'é' })).toBe('%C3%BC%20n=%C3%A9');
  });
});

describe('answers', () => {
  it.each([
    ['/thing', { id: 't1', name: 'Thing' }],
    ['/list', { data: [{ id: 1 }], total: 41, page: 2, per_page: 20 }],
    ['/empty-list', { data: [], total: 0, page: 1, per_page: 25 }],
    ['/bare', { groups: [] }],
    ['/null-data', { data: null, note: 'kept' }],
    ['/not-json', undefined],
    ['/nothing', undefined],
  ])('%s', async (path, want) => {
    expect(await client().get(path)).toEqual(want);
  });

  it.each([
    ['/refused', 422, 'validation_failed', 'Name is required', { field: 'name' }],
    ['/down', 503, 'http_503', 'Service Unavailable', undefined],
    ['/plain404', 404, 'http_404', 'Not Found', undefined],
  ])('%s raises the API error', async (path, status, code, message, details) => {
    const err = await client().get(path).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toMatchObject({ status, code, message, details });
  });

  it('calls the unauthorized handler on a 401, except for the sign-in itself', async () => {
    const api = client();
    let calls = 0;
    api.setUnauthorizedHandler(() => calls++);
    const login = await api.post('/auth/login', { username: 'a', password: 'b' }).catch((e: unknown) => e);
    expect(login).toMatchObject({ status: 401, message: 'Invalid username or password' });
    expect(calls).toBe(0);
    await expect(api.get('/auth/me')).rejects.toMatchObject({ code: 'unauthorized' });
    expect(calls).toBe(1);
    api.setUnauthorizedHandler(null);
    await expect(api.get('/auth/me')).rejects.toBeInstanceOf(ApiError);
    expect(calls).toBe(1);
  });
});

describe('helpers', () => {
  it.each([
    ['2', 2],
    [' 15 ', 15],
    ['0', 0],
    ['Wed, 21 Oct 2026 07:28:00 GMT', undefined],
    ['-1', undefined],
    ['', undefined],
    [null, undefined],
  ])('reads Retry-After %j as whole seconds', (header, want) => {
    expect(retryAfterSeconds(header)).toBe(want);
  });

  it('reads one cookie by name', () => {
    expect(readCookie('a=1; mrv_csrf=x%20y; b=2', 'mrv_csrf')).toBe('x y');
    expect(readCookie('xmrv_csrf=1; mrv_csrf_old=2', 'mrv_csrf')).toBe('');
    expect(readCookie('mrv_csrf=%E0%A4%A', 'mrv_csrf')).toBe('%E0%A4%A');
    expect(readCookie('', 'mrv_csrf')).toBe('');
  });

  it('puts format=csv after the other parameters', () => {
    expect(csvURL('/orders', { status: 'open', q: '' })).toBe('/api/v1/orders?status=open&format=csv');
    expect(csvURL('/reports/sales')).toBe('/api/v1/reports/sales?format=csv');
  });

  it('makes the idempotency keys of the pages', () => {
    const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    const fallback = /^k-[0-9a-z]+$/;
    const a = newIdempotencyKey();
    const hasUUID = typeof (globalThis as { crypto?: { randomUUID?: unknown } }).crypto?.randomUUID === 'function';
    expect(a).toMatch(hasUUID ? uuid : fallback);
    expect(newIdempotencyKey()).not.toBe(a);
    // Pages served over plain http on the LAN have no randomUUID (not a secure context).
    vi.stubGlobal('crypto', undefined);
    try {
      const b = newIdempotencyKey();
      expect(b).toMatch(fallback);
      expect(newIdempotencyKey()).not.toBe(b);
    } finally {
      vi.unstubAllGlobals();
    }
    expect(timeKey('wst', 1733000000123)).toBe('wst-1733000000123');
    expect(fireKey('5d0c')).toBe('fire-5d0c');
  });
});
