import type { QueryClient } from '@tanstack/react-query';
import { api } from '../api/client';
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

// Signs in and answers the landing path.
export async function signIn(qc: QueryClient, username: string, password: string,
  navigate: (path: string) => void): Promise<string> {
  const answer = await api.post<LoginAnswer>('/auth/login', { username, password });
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
