import { useEffect } from 'react';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { subscribeEvents, type EventSourceLike } from './subscribe';

export function refreshCaches(client: QueryClient, cacheNames: readonly string[]): void {
  for (const name of cacheNames) {
    // Marks stale and refetches the ones on screen; a fetch already running is not doubled.
    void client.invalidateQueries({ queryKey: [name] }, { cancelRefetch: false });
  }
}

export interface WatchOptions {
  url?: string;
  create?: (url: string) => EventSourceLike;
  retryMs?: number;
}

// Refreshes the named caches on matching topics and on every (re)open of the stream: the server
// ends each stream after a minute, and whatever it published before the next one opened is missed.
export function watchEvents(client: QueryClient, patterns: readonly string[], cacheNames: readonly string[],
  opts: WatchOptions = {}): () => void {
  const refresh = () => refreshCaches(client, cacheNames);
  return subscribeEvents({
    url: opts.url ?? '/api/v1/events',
    patterns,
    onEvent: refresh,
    onOpen: refresh,
    create: opts.create ?? ((url) => new EventSource(url, { withCredentials: true }) as unknown as EventSourceLike),
    retryMs: opts.retryMs,
  });
}

// One event stream while the calling page is shown.
export function useEvents(patterns: readonly string[], cacheNames: readonly string[]): void {
  const client = useQueryClient();
  const pKey = patterns.join('\n');
  const cKey = cacheNames.join('\n');
  useEffect(() => {
    return watchEvents(client, pKey ? pKey.split('\n') : [], cKey ? cKey.split('\n') : []);
  }, [client, pKey, cKey]);
}
