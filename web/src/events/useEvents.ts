import { useEffect } from 'react';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { subscribeEvents, type EventSourceLike } from './subscribe';

export function refreshCaches(client: QueryClient, cacheNames: readonly string[]): void {
  for (const name of cacheNames) {
    // Marks stale and refetches the ones on screen; a fetch already running is not doubled.
    void client.invalidateQueries({ queryKey: [name] }, { cancelRefetch: false });
  }
}

// Keeps one event stream open while the calling page is shown and refreshes the named caches
// on matching topics, and on every (re)open of the stream, so nothing sent in a gap stays missing.
export function useEvents(patterns: readonly string[], cacheNames: readonly string[]): void {
  const client = useQueryClient();
  const pKey = patterns.join('\n');
  const cKey = cacheNames.join('\n');
  useEffect(() => {
    const names = cKey ? cKey.split('\n') : [];
    return subscribeEvents({
      url: '/api/v1/events',
      patterns: pKey ? pKey.split('\n') : [],
      onEvent: () => refreshCaches(client, names),
      onOpen: () => refreshCaches(client, names),
      create: (url) => new EventSource(url, { withCredentials: true }) as unknown as EventSourceLike,
    });
  }, [client, pKey, cKey]);
}
