import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import { createApiClient } from './api/client';
import { shouldRetry } from './queryClient';

// A server that counts the calls of each path and answers it with its status.
const hits: Record<string, number> = {};
let server: Server;
let base = '';
beforeAll(async () => {
  server = createServer((req, res) => {
    const path = req.url ?? '';
    hits[path] = (hits[path] ?? 0) + 1;
    const status = Number(path.slice(1));
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ error: { code: `c${status}`, message: 'refused' } }));
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise((r) => server.close(r)));

describe('query retries', () => {
  it('never repeat a 4xx answer and repeat any other failure once', async () => {
    const api = createApiClient({ base, cookies: () => '' });
    const qc = new QueryClient({ defaultOptions: { queries: { retry: shouldRetry, retryDelay: 0 } } });
    for (const status of [400, 401, 403, 404, 409, 422, 429, 500, 503]) {
      await expect(qc.fetchQuery({ queryKey: [status], queryFn: () => api.get(`/${status}`) })).rejects.toThrow('refused');
    }
    expect(hits).toEqual({ '/400': 1, '/401': 1, '/403': 1, '/404': 1, '/409': 1, '/422': 1, '/429': 1, '/500': 2, '/503': 2 });
    qc.clear();
  });
});
