// The one API client every page uses: same-origin JSON calls under /api/v1 with the CSRF and
// idempotency headers, and the server's envelopes unwrapped.

export class ApiError extends Error {
  readonly status: number;
  readonly code: string;
  readonly details: unknown;
  // Whole seconds from the answer's Retry-After, when it said when to come back.
  retryAfter?: number;

  constructor(status: number, code: string, message: string, details?: unknown) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.code = code;
    this.details = details;
  }
}

// Retry-After in whole seconds; only the delay form, which is all the server sends.
export function retryAfterSeconds(header: string | null): number | undefined {
  if (!header || !/^\s*\d+\s*$/.test(header)) return undefined;
  return Number(header.trim());
}

export interface ListPayload<T = unknown> {
  data: T[];
  total: number;
  page: number;
  per_page: number;
  [extra: string]: unknown;
}

export type Params = Record<string, string | number | boolean | null | undefined>;

// Parameters whose value is undefined or empty text are dropped; the rest become text.
export function buildQuery(params?: Params): string {
  if (!params) return '';
  const parts: string[] = [];
  for (const [name, value] of Object.entries(params)) {
    if (value === undefined || value === '') continue;
    parts.push(`${encodeURIComponent(String(name))}=${encodeURIComponent(String(value))}`);
  }
  return parts.join('&');
}

export function readCookie(cookieText: string, name: string): string {
  for (const part of cookieText.split(';')) {
    const eq = part.indexOf('=');
    if (eq < 0) continue;
    if (part.slice(0, eq).trim() !== name) continue;
    const raw = part.slice(eq + 1).trim();
    try {
      return decodeURIComponent(raw);
    } catch {
      return raw;
    }
  }
  return '';
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

// The result a page sees: a list payload whole, otherwise the envelope's data.
export function readBody(body: unknown): unknown {
  if (!isObject(body)) return body;
  const { data } = body;
  if (typeof body.total === 'number' && typeof body.page === 'number') {
    if (Array.isArray(data)) return body;
    if (data === null) return { ...body, data: [] };
  }
  return data === undefined || data === null ? body : data;
}

export function errorFrom(status: number, statusText: string, body: unknown): ApiError {
  const env = isObject(body) && isObject(body.error) ? body.error : undefined;
  const code = env && typeof env.code === 'string' && env.code ? env.code : `http_${status}`;
  const message = env && typeof env.message === 'string' && env.message ? env.message : statusText;
  return new ApiError(status, code, message, env?.details);
}

export interface ClientOptions {
  base: string;
  cookies: () => string;
  fetch?: typeof fetch;
}

export type UnauthorizedHandler = () => void;

export interface ApiClient {
  get<T = unknown>(path: string, params?: Params): Promise<T>;
  post<T = unknown>(path: string, body?: unknown, idempotencyKey?: string): Promise<T>;
  put<T = unknown>(path: string, body?: unknown): Promise<T>;
  patch<T = unknown>(path: string, body?: unknown): Promise<T>;
  delete<T = unknown>(path: string): Promise<T>;
  setUnauthorizedHandler(handler: UnauthorizedHandler | null): void;
}

export function createApiClient(opts: ClientOptions): ApiClient {
  let onUnauthorized: UnauthorizedHandler | null = null;
  const doFetch = (input: string, init: RequestInit) => (opts.fetch ?? fetch)(input, init);

  async function request<T>(method: string, path: string, body?: unknown, key?: string, params?: Params): Promise<T> {
    const headers: Record<string, string> = {};
    const init: RequestInit = { method, credentials: 'same-origin', headers };
    if (body !== undefined) {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    if (method !== 'GET') {
      const csrf = readCookie(opts.cookies(), 'mrv_csrf');
      if (csrf) headers['X-CSRF-Token'] = csrf;
    }
    if (key && method === 'POST') headers['Idempotency-Key'] = key;
    const query = buildQuery(params);
    const res = await doFetch(opts.base + path + (query ? `?${query}` : ''), init);
    if (res.status === 204) return undefined as T;
    const text = await res.text();
    let parsed: unknown = undefined;
    if (text) {
      try {
        parsed = JSON.parse(text);
      } catch {
        parsed = undefined;
      }
    }
    if (res.status < 200 || res.status > 299) {
      const err = errorFrom(res.status, res.statusText, parsed);
      err.retryAfter = retryAfterSeconds(res.headers.get('Retry-After'));
      if (res.status === 401 && path !== '/auth/login' && onUnauthorized) onUnauthorized();
      throw err;
    }
    return readBody(parsed) as T;
  }

  return {
    get: (path, params) => request('GET', path, undefined, undefined, params),
    post: (path, body, key) => request('POST', path, body, key),
    put: (path, body) => request('PUT', path, body),
    patch: (path, body) => request('PATCH', path, body),
    delete: (path) => request('DELETE', path),
    setUnauthorizedHandler(handler) {
      onUnauthorized = handler;
    },
  };
}

export const api: ApiClient = createApiClient({
  base: '/api/v1',
  cookies: () => (typeof document === 'undefined' ? '' : document.cookie),
});
