import { useLayoutEffect, useRef, type RefObject } from 'react';

const FOCUSABLE = [
  'a[href]', 'button:not([disabled])', 'input:not([disabled]):not([type=hidden])', 'select:not([disabled])',
  'textarea:not([disabled])', '[tabindex]:not([tabindex="-1"])',
].join(',');

export function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.getClientRects().length > 0);
}

// Where Tab goes inside a dialog: from the last control back to the first and, with Shift, the other
// way round; from outside the dialog (current -1) to its first or last control.
export function trapTarget(current: number, count: number, backwards: boolean): number {
  if (count === 0) return -1;
  if (current < 0) return backwards ? count - 1 : 0;
  if (backwards) return current === 0 ? count - 1 : current - 1;
  return current === count - 1 ? 0 : current + 1;
}

// Open dialogs, the last on top: only the top one answers Escape and Tab.
const stack: object[] = [];
let scrollLocks = 0;
let savedOverflow = '';

interface DialogOptions {
  // Focused on open; else the first control of the body, else of the footer (for a confirmation,
  // Cancel), else any, else the dialog itself.
  initialFocus?: RefObject<HTMLElement>;
}

// Modal behaviour shared by dialogs, drawers and the palette: focus moves in on open and stays in
// while open, Escape closes the top one, the page behind does not scroll, and focus goes back to
// whatever had it before (the opener) on close.
export function useDialog(open: boolean, onClose: () => void, ref: RefObject<HTMLElement>,
  opts: DialogOptions = {}): void {
  const close = useRef(onClose);
  close.current = onClose;
  const initial = opts.initialFocus;
  // Taken while rendering: a field that focuses itself on mount (autoFocus) has moved focus into the
  // dialog by the time the effect below runs.
  const opened = useRef<HTMLElement | null>(null);
  if (open && !opened.current && document.activeElement instanceof HTMLElement) opened.current = document.activeElement;
  useLayoutEffect(() => {
    if (!open) return;
    const me = {};
    stack.push(me);
    const opener = opened.current;
    const root = ref.current;
    if (root) {
      const part = (name: string) => {
        const el = root.querySelector<HTMLElement>(`[data-dialog-part="${name}"]`);
        return el ? focusables(el)[0] : undefined;
      };
      const first = initial?.current ?? part('body') ?? part('foot') ?? focusables(root)[0];
      if (first) {
        first.focus();
      } else {
        if (!root.hasAttribute('tabindex')) root.setAttribute('tabindex', '-1');
        root.focus();
      }
    }
    if (scrollLocks++ === 0) {
      savedOverflow = document.body.style.overflow;
      document.body.style.overflow = 'hidden';
    }
    const onKey = (e: KeyboardEvent) => {
      if (stack[stack.length - 1] !== me || !ref.current) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        close.current();
      } else if (e.key === 'Tab') {
        const list = focusables(ref.current);
        const next = trapTarget(list.indexOf(document.activeElement as HTMLElement), list.length, e.shiftKey);
        e.preventDefault();
        list[next]?.focus();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      stack.splice(stack.indexOf(me), 1);
      if (--scrollLocks === 0) document.body.style.overflow = savedOverflow;
      opened.current = null;
      // The opener may have gone with a re-rendered page; then focus stays where the browser puts it.
      if (opener && opener.isConnected) opener.focus();
    };
  }, [open, ref, initial]);
}
