import { useSyncExternalStore } from 'react';

// Below this width the back office has no room for a standing sidebar.
export const NARROW_QUERY = '(max-width: 760px)';
export const COARSE_QUERY = '(pointer: coarse)';

function matches(query: string): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia(query).matches;
}

export function useMediaQuery(query: string): boolean {
  return useSyncExternalStore(
    (onChange) => {
      if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return () => {};
      const mql = window.matchMedia(query);
      mql.addEventListener('change', onChange);
      return () => mql.removeEventListener('change', onChange);
    },
    () => matches(query),
    () => false,
  );
}

// The palette's shortcut as the keyboard at hand writes it; none on touch screens, which have no
// such keys.
export function shortcutHint(platform: string, coarse: boolean): string | null {
  if (coarse) return null;
  return /mac|iphone|ipad|ipod/i.test(platform) ? '⌘K' : 'Ctrl K';
}

export function platformName(): string {
  const nav = (typeof navigator === 'undefined' ? undefined : navigator) as
    (Navigator & { userAgentData?: { platform?: string } }) | undefined;
  return nav?.userAgentData?.platform || nav?.platform || '';
}
