import { topicOf, topicWanted } from './match';

export interface EventSourceLike {
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: string }) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  readonly readyState: number;
  close(): void;
}

export interface SubscribeOptions {
  url: string;
  patterns: readonly string[];
  // A wanted event arrived.
  onEvent: () => void;
  // The stream (re)opened: whatever was published while none was open has been missed.
  onOpen: () => void;
  create: (url: string) => EventSourceLike;
  // Delay before a new stream once the browser has given one up for good.
  retryMs?: number;
}

const CLOSED = 2;

// One event stream held until the returned function is called. The browser reconnects on its own
// when the server ends a stream; when it gives up (an error answer), a new stream is opened later.
export function subscribeEvents(opts: SubscribeOptions): () => void {
  let source: EventSourceLike | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;

  const open = () => {
    timer = null;
    if (stopped) return;
    const es = opts.create(opts.url);
    source = es;
    es.onopen = () => {
      if (!stopped) opts.onOpen();
    };
    es.onmessage = (ev) => {
      if (stopped) return;
      const topic = topicOf(ev.data);
      if (topic !== null && topicWanted(opts.patterns, topic)) opts.onEvent();
    };
    es.onerror = () => {
      // Some implementations report the error before they mark the stream closed.
      setTimeout(() => {
        if (stopped || source !== es || es.readyState !== CLOSED) return;
        es.close();
        source = null;
        timer = setTimeout(open, opts.retryMs ?? 5000);
      }, 0);
    };
  };
  open();

  return () => {
    stopped = true;
    if (timer) clearTimeout(timer);
    source?.close();
    source = null;
  };
}
