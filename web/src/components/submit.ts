import { useCallback, useRef, useState } from 'react';

// Runs an action once at a time: a second call while the first runs is ignored, not queued, so that
// a double click or a second Enter sends one request. The flag is set before any re-render could
// disable the button.
export function guardSubmit<A extends unknown[]>(action: (...args: A) => unknown,
  onBusy: (busy: boolean) => void): (...args: A) => Promise<boolean> {
  let running = false;
  return async (...args: A) => {
    if (running) return false;
    running = true;
    onBusy(true);
    try {
      await action(...args);
      return true;
    } finally {
      running = false;
      onBusy(false);
    }
  };
}

// The page's action with its busy flag for disabling the button; the promise answers whether the
// action ran (false when it was ignored) and rejects with the action's error.
export function useSubmit<A extends unknown[]>(action: (...args: A) => unknown):
  { run: (...args: A) => Promise<boolean>; busy: boolean } {
  const [busy, setBusy] = useState(false);
  const latest = useRef(action);
  latest.current = action;
  const guarded = useRef<((...args: A) => Promise<boolean>) | null>(null);
  if (!guarded.current) guarded.current = guardSubmit((...args: A) => latest.current(...args), setBusy);
  const run = useCallback((...args: A) => guarded.current!(...args), []);
  return { run, busy };
}
