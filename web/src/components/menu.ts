import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';

// The item that a key moves to in a menu of `count` items: arrows wrap round, Home and End go to the
// ends; null for a key that does not move.
export function menuTarget(key: string, current: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowDown': return current < 0 ? 0 : (current + 1) % count;
    case 'ArrowUp': return current < 0 ? count - 1 : (current - 1 + count) % count;
    case 'Home': return 0;
    case 'End': return count - 1;
    default: return null;
  }
}

// A pop-up that closes on a click outside it or on Escape, which gives focus back to its button.
function usePopup<M extends HTMLElement>() {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const panel = useRef<M>(null);
  const id = useId();
  const close = useCallback((refocus: boolean) => {
    setOpen(false);
    if (refocus) button.current?.focus();
  }, []);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (anchor.current && !anchor.current.contains(e.target as Node)) close(false);
    };
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape') close(true);
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, close]);
  return { open, setOpen, anchor, button, panel, id, close };
}

// A menu button: opening moves focus to the first item (ArrowUp: the last), arrows, Home and End move
// between items, Tab leaves and closes. Items carry role="menuitem" (or menuitemradio) and tabIndex -1.
export function useMenu() {
  const p = usePopup<HTMLDivElement>();
  const start = useRef<'first' | 'last'>('first');
  const items = () => [...(p.panel.current?.querySelectorAll<HTMLElement>('[role^="menuitem"]') ?? [])];
  const { open } = p;
  useLayoutEffect(() => {
    if (!open) return;
    const list = [...(p.panel.current?.querySelectorAll<HTMLElement>('[role^="menuitem"]') ?? [])];
    (start.current === 'last' ? list[list.length - 1] : list[0])?.focus();
  }, [open, p.panel]);
  const openAt = (where: 'first' | 'last') => {
    start.current = where;
    p.setOpen(true);
  };
  return {
    open: p.open,
    anchorRef: p.anchor,
    close: p.close,
    buttonProps: {
      ref: p.button,
      'aria-haspopup': 'menu' as const,
      'aria-expanded': p.open,
      'aria-controls': p.open ? p.id : undefined,
      onClick: () => (p.open ? p.close(false) : openAt('first')),
      onKeyDown: (e: KeyboardEvent) => {
        if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
          e.preventDefault();
          openAt(e.key === 'ArrowUp' ? 'last' : 'first');
        }
      },
    },
    menuProps: {
      ref: p.panel,
      id: p.id,
      role: 'menu' as const,
      onKeyDown: (e: KeyboardEvent) => {
        if (e.key === 'Tab') {
          p.close(false);
          return;
        }
        const list = items();
        const next = menuTarget(e.key, list.indexOf(document.activeElement as HTMLElement), list.length);
        if (next === null) return;
        e.preventDefault();
        list[next]?.focus();
      },
    },
  };
}

// A plain disclosure: a button that shows and hides a panel of ordinary controls.
export function useDisclosure() {
  const p = usePopup<HTMLDivElement>();
  return {
    open: p.open,
    anchorRef: p.anchor,
    close: p.close,
    buttonProps: {
      ref: p.button,
      'aria-expanded': p.open,
      'aria-controls': p.open ? p.id : undefined,
      onClick: () => p.setOpen((o) => !o),
    },
    panelProps: { ref: p.panel, id: p.id },
  };
}
