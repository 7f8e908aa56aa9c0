import { createStore, useStore } from '../store';

export interface User {
  id: string;
  username: string;
  display_name: string;
  roles: string[];
  permissions: string[];
  branch_id: string;
}

export interface SessionState {
  user: User | null;
  ready: boolean;
}

export const session = createStore<SessionState>({ user: null, ready: false });

export function setUser(user: User | null): void {
  session.set((s) => ({ ...s, user }));
}

export function setReady(): void {
  session.set((s) => (s.ready ? s : { ...s, ready: true }));
}

export function useSession(): SessionState {
  return useStore(session);
}

export function hasPermission(user: User | null | undefined, code: string): boolean {
  return !!user && Array.isArray(user.permissions) && user.permissions.includes(code);
}

// Only greys, hides or disables: the server's guards decide.
export function can(code: string): boolean {
  return hasPermission(session.get().user, code);
}

export function useCan(): (code: string) => boolean {
  const { user } = useSession();
  return (code: string) => hasPermission(user, code);
}
