import type { QueryClient } from '@tanstack/react-query';
import { api } from '../api/client';
import { applyDisplaySettings } from '../settings/display';
import { SETTINGS_STALE_MS } from '../queryClient';
import { landingPath } from './landing';
import { session, setReady, setUser, type User } from './session';

export const settingsQuery = {
  queryKey: ['settings'],
  queryFn: () => api.get('/settings'),
  staleTime: SETTINGS_STALE_MS,
} as const;

// Display settings from the server; a failure leaves the defaults.
export async function loadDisplaySettings(qc: QueryClient): Promise<void> {
  try {
    applyDisplaySettings(await qc.fetchQuery(settingsQuery));
  } catch {
    // defaults stay
  }
}

// Who is signed in, once per page load.
export async function startupCheck(qc: QueryClient): Promise<void> {
  if (session.get().user) {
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
    await loadDisplaySettings(qc);
  } catch {
    setUser(null);
  } finally {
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
