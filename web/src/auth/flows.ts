import type { QueryClient } from '@tanstack/react-query';
import { api, ApiError } from '../api/client';
import { applyPublicDisplay } from '../settings/display';
import { SETTINGS_STALE_MS } from '../queryClient';
import { landingPath } from './landing';
import { session, setReady, setUser, type User } from './session';

export const settingsQuery = {
  queryKey: ['settings'],
  queryFn: () => api.get('/settings'),
  staleTime: SETTINGS_STALE_MS,
} as const;

// Public, so that every user and the sign-in page get the restaurant's language; GET /settings
// refuses users without settings.view.
export const displayQuery = {
  queryKey: ['settings', 'display'],
  queryFn: () => api.get('/settings/display'),
  staleTime: SETTINGS_STALE_MS,
} as const;

// Display settings from the server; a failure leaves the defaults.
export async function loadDisplaySettings(qc: QueryClient): Promise<void> {
  try {
    applyPublicDisplay(await qc.fetchQuery(displayQuery));
  } catch {
    // defaults stay
  }
}

// Who is signed in, once per page load.
export async function startupCheck(qc: QueryClient): Promise<void> {
  // Asked beside the session check, and awaited before "ready", so the shell is drawn once, in its
  // language.
  const displayLoaded = loadDisplaySettings(qc);
  if (session.get().user) {
    await displayLoaded;
    setReady();
    return;
  }
  try {
    const me = await api.get<User>('/auth/me');
    setUser(me);
    api.setUnauthorizedHandler(() => {
      setUser(null);
      window.location.assign('/login');
    });
  } catch {
    setUser(null);
  } finally {
    await displayLoaded;
    setReady();
  }
}

interface LoginAnswer {
  csrf_token: string;
  expires_in: number;
  user: User;
}

// How long a sign-in goes on asking while the server says to come back (busy, or too many attempts
// from this address), before its refusal is shown; and the longest one wait.
export const SIGN_IN_PATIENCE_MS = 90_000;
const SIGN_IN_WAIT_MAX_S = 30;

// Whether a refused sign-in is worth asking again, and after how many milliseconds.
export function signInRetryDelay(err: unknown): number | undefined {
  if (!(err instanceof ApiError) || (err.status !== 503 && err.status !== 429)) return undefined;
  if (err.retryAfter === undefined) return undefined;
  return Math.min(Math.max(err.retryAfter, 1), SIGN_IN_WAIT_MAX_S) * 1000;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// POST /auth/login, asked again after the server's Retry-After while it says to come back; onWait is
// told each time it waits.
async function postLogin(username: string, password: string, onWait?: () => void): Promise<LoginAnswer> {
  const giveUp = Date.now() + SIGN_IN_PATIENCE_MS;
  for (;;) {
    try {
      return await api.post<LoginAnswer>('/auth/login', { username, password });
    } catch (err) {
      const delay = signInRetryDelay(err);
      if (delay === undefined || Date.now() + delay > giveUp) throw err;
      onWait?.();
      await sleep(delay);
    }
  }
}

// Signs in and answers the landing path.
export async function signIn(qc: QueryClient, username: string, password: string,
  navigate: (path: string) => void, onWait?: () => void): Promise<string> {
  const answer = await postLogin(username, password, onWait);
  qc.clear();
  setUser(answer.user);
  await loadDisplaySettings(qc);
  api.setUnauthorizedHandler(() => {
    setUser(null);
    navigate('/login');
  });
  return landingPath(answer.user?.roles);
}

// Always ends signed out, whatever the server answered.
export async function signOut(qc: QueryClient): Promise<void> {
  try {
    await api.post('/auth/logout');
  } catch {
    // signed out locally all the same
  }
  api.setUnauthorizedHandler(null);
  setUser(null);
  qc.clear();
}
