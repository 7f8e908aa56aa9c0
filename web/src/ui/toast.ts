import { createStore } from '../store';

export type ToastKind = 'success' | 'error' | 'info';
export interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
}

export const toasts = createStore<Toast[]>([]);
let nextId = 1;
export const TOAST_MS = 4200;

export function dismissToast(id: number): void {
  toasts.set((list) => list.filter((x) => x.id !== id));
}

export function pushToast(kind: ToastKind, message: string): number {
  const id = nextId++;
  toasts.set((list) => [...list, { id, kind, message }]);
  setTimeout(() => dismissToast(id), TOAST_MS);
  return id;
}

export const toast = {
  success: (m: string) => pushToast('success', m),
  error: (m: string) => pushToast('error', m),
  info: (m: string) => pushToast('info', m),
};
