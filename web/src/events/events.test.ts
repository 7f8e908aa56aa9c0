import { createServer, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import EventSource from 'eventsource';
import { QueryClient, QueryObserver } from '@tanstack/react-query';
import { patternMatches, topicOf, topicWanted } from './match';
import { subscribeEvents, type EventSourceLike } from './subscribe';
import { watchEvents } from './useEvents';

describe('topic patterns', () => {
  it.each([
    ['order.*', 'order.created', true],
    ['order.*', 'order.paid', true],
    ['order.*', 'order.item_voided', true],
    ['order.*', 'order', false],
    ['order.*', 'orders.created', false],
    ['order.*', 'kds.order.fired', false],
    ['payment.completed', 'payment.completed', true],
    ['payment.completed', 'payment.refunded', false],
    ['order.fired', 'order.fired', true],
    ['order.fired', 'order.fired.x', false],
    ['kitchen.*', 'kds.ticket_updated', false],
  ])('%s against %s', (pattern, topic, want) => {
    expect(patternMatches(pattern, topic)).toBe(want);
  });

  it('an empty list takes every topic, a list takes a topic when any pattern does', () => {
    expect(topicWanted([], 'anything.at_all')).toBe(true);
    expect(topicWanted(['order.*', 'payment.completed'], 'payment.completed')).toBe(true);
    expect(topicWanted(['payment.completed'], 'payment.refunded')).toBe(false);
    // the kitchen pages listen to order.fired and kitchen.*, not to the display's own topics
    expect(topicWanted(['order.fired', 'kitchen.*'], 'order.fired')).toBe(true);
    expect(topicWanted(['order.fired', 'kitchen.*'], 'kds.ticket_updated')).toBe(false);
  });

  it('reads the topic of a message and refuses data that is not JSON', () => {
    expect(topicOf('{"id":"1","payload":{},"topic":"order.paid"}')).toBe('order.paid');
    expect(topicOf('{"id":"1"}')).toBe('');
    expect(topicOf('not json')).toBeNull();
    expect(topicOf('')).toBeNull();
  });
});

// A small event-stream server in the shape of the real one: a comment on connect, data lines, and
// streams that it ends itself.
class StreamServer {
  server: Server;
  streams: ServerResponse[] = [];
  connections = 0;
  refuseNext = 0;
  url = '';

  constructor() {
    this.server = createServer((req, res) => {
      this.connections++;
      if (this.refuseNext > 0) {
        this.refuseNext--;
        res.writeHead(401, { 'Content-Type': 'application/json' });
        res.end('{"error":{"code":"unauthorized","message":"Sign in required"}}');
        return;
      }
      res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
      res.write(': connected\n\n');
      this.streams.push(res);
      req.on('close', () => {
        this.streams = this.streams.filter((s) => s !== res);
      });
    });
  }

  async start() {
    await new Promise<void>((r) => this.server.listen(0, '127.0.0.1', r));
    this.url = `http://127.0.0.1:${(this.server.address() as AddressInfo).port}/api/v1/events`;
  }

  send(data: string) {
    for (const s of this.streams) s.write(`data: ${data}\n\n`);
  }

  endStreams() {
    for (const s of this.streams) s.end();
    this.streams = [];
  }

  async stop() {
    this.endStreams();
    this.server.closeAllConnections?.();
    await new Promise((r) => this.server.close(r));
  }
}

async function until(cond: () => boolean, ms = 5000) {
  const end = Date.now() + ms;
  while (!cond()) {
    if (Date.now() > end) throw new Error('timed out waiting');
    await new Promise((r) => setTimeout(r, 10));
  }
}

describe('event subscription', () => {
  let srv: StreamServer;
  let stop: (() => void) | null = null;

  beforeEach(async () => {
    srv = new StreamServer();
    await srv.start();
  });
  afterEach(async () => {
    stop?.();
    stop = null;
    await srv.stop();
  });

  const create = (url: string) => new EventSource(url) as unknown as EventSourceLike;

  it('reacts to matching topics only', async () => {
    let events = 0;
    let opens = 0;
    stop = subscribeEvents({ url: srv.url, patterns: ['order.*'], create, onEvent: () => events++, onOpen: () => opens++ });
    await until(() => opens === 1 && srv.streams.length === 1);
    srv.send('{"id":"1","payload":{},"topic":"payment.refunded"}');
    srv.send('this is not json');
    srv.send('{"id":"2","payload":{"order_id":"x"},"topic":"order.paid"}');
    await until(() => events >= 1);
    await new Promise((r) => setTimeout(r, 100));
    expect(events).toBe(1);
  });

  it('refetches the views on screen whenever the stream opens again', async () => {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: 15_000 } } });
    const calls = { orders: 0, kitchen: 0 };
    const watch = (name: 'orders' | 'kitchen') =>
      new QueryObserver(client, { queryKey: [name, { status: 'open' }], queryFn: () => ++calls[name] }).subscribe(() => {});
    const unwatch = [watch('orders'), watch('kitchen')];
    await until(() => calls.orders === 1 && calls.kitchen === 1);

    stop = watchEvents(client, ['order.*'], ['orders'], { url: srv.url, create });
    // Opening the stream catches up on whatever was published before it.
    await until(() => srv.streams.length === 1);
    await until(() => calls.orders === 2);

    // The server ends the stream; whatever it published in the gap is caught up by the reopen.
    srv.endStreams();
    await until(() => calls.orders === 3, 8000);
    expect(srv.connections).toBe(2);

    srv.send('{"topic":"payment.refunded"}');
    srv.send('{"topic":"order.created"}');
    await until(() => calls.orders === 4);
    await new Promise((r) => setTimeout(r, 100));
    expect(calls.orders).toBe(4);
    expect(calls.kitchen).toBe(1);
    unwatch.forEach((u) => u());
    client.clear();
  });

  it('opens a new stream after the server refused one, and none once stopped', async () => {
    srv.refuseNext = 1;
    let opens = 0;
    stop = subscribeEvents({ url: srv.url, patterns: [], create, onEvent: () => {}, onOpen: () => opens++, retryMs: 50 });
    await until(() => opens === 1, 5000);
    expect(srv.connections).toBe(2);
    stop();
    stop = null;
    await until(() => srv.streams.length === 0);
    const before = srv.connections;
    await new Promise((r) => setTimeout(r, 1500));
    expect(srv.connections).toBe(before);
  });
});
