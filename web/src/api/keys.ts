// Idempotency keys chosen by the pages for money and stock actions.

export function newIdempotencyKey(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return `k-${Math.random().toString(36).slice(2)}${Date.now().toString(36)}`;
}

export type StockKeyPrefix = 'rec' | 'wst' | 'cnt' | 'trf';

export function timeKey(prefix: StockKeyPrefix, now: number = Date.now()): string {
  return `${prefix}-${now}`;
}

export function fireKey(orderId: string): string {
  return `fire-${orderId}`;
}
