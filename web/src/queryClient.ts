import { QueryClient } from '@tanstack/react-query';
import { ApiError } from './api/client';

// A 4xx answer says the same the second time (refused, not found, invalid): only other failures
// are tried once more.
export function shouldRetry(failures: number, error: unknown): boolean {
  if (error instanceof ApiError && error.status >= 400 && error.status < 500) return false;
  return failures < 1;
}

export const queryClient = new QueryClient({
  defaultOptions: {
    queries: { retry: shouldRetry, refetchOnWindowFocus: false, staleTime: 15_000 },
  },
});

export const SETTINGS_STALE_MS = 60_000;
