// The delivery page's rules: the next step of a task, lateness, the drivers, and the assign body.
import { toDate } from '../../format';
import type { Employee } from '../../shared/staff/api';
import type { AssignBody, Task } from './api';

// The step the page offers for each status, with its button text (English, translated by the page).
export const NEXT_STEP: Record<string, { status: string; label: 'Mark Picked Up' | 'Dispatch' | 'Mark Delivered' }> = {
  assigned: { status: 'picked_up', label: 'Mark Picked Up' },
  picked_up: { status: 'out_for_delivery', label: 'Dispatch' },
  out_for_delivery: { status: 'delivered', label: 'Mark Delivered' },
};

export function nextStep(status: string) {
  return Object.prototype.hasOwnProperty.call(NEXT_STEP, status) ? NEXT_STEP[status]! : null;
}

const ACTIVE = ['assigned', 'picked_up', 'out_for_delivery'];

export function canCancel(status: string): boolean {
  return ACTIVE.includes(status);
}

// The indicators' rule: still on its way and past its ETA; a task without ETA is never late.
export function isDelayed(task: Pick<Task, 'status' | 'eta'>, now: number = Date.now()): boolean {
  const eta = toDate(task.eta);
  return ACTIVE.includes(task.status) && eta !== null && eta.getTime() < now;
}

// The status filter's choices; "delayed" is no task status and is applied here, to the loaded tasks.
export const STATUS_FILTERS = ['assigned', 'picked_up', 'out_for_delivery', 'delivered', 'cancelled', 'delayed'] as const;

export function serverStatus(filter: string): string {
  return filter === 'delayed' ? '' : filter;
}

export function shownTasks(tasks: Task[], filter: string, now: number = Date.now()): Task[] {
  return filter === 'delayed' ? tasks.filter((task) => isDelayed(task, now)) : tasks;
}

// Drivers are employees with a sign-in whose job title names them so, in any case.
export function driversOf(employees: Employee[]): { user_id: string; name: string }[] {
  return employees
    .filter((e) => e.user_id && (e.job_title ?? '').toLowerCase().includes('driver'))
    .map((e) => ({ user_id: e.user_id!, name: e.name || e.username || e.user_id! }));
}

// A stored timestamp as the value of a datetime-local field, in the browser's own zone, so that an
// untouched field sent back names the same instant.
export function localInput(stamp: string | null | undefined): string {
  const d = toDate(stamp);
  if (!d) return '';
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export interface AssignForm {
  order_id: string;
  driver_id: string;
  address: string;
  phone: string;
  eta: string; // datetime-local text
  notes: string;
}

export const emptyAssign: AssignForm = { order_id: '', driver_id: '', address: '', phone: '', eta: '', notes: '' };

export function assignComplete(f: AssignForm): boolean {
  return f.order_id !== '' && f.driver_id !== '' && f.address.trim() !== '';
}

// Order, driver and address always; phone, ETA (as an instant) and notes when given.
export function assignBody(f: AssignForm): AssignBody {
  const body: AssignBody = { order_id: f.order_id, driver_id: f.driver_id, address: f.address.trim() };
  if (f.phone.trim()) body.phone = f.phone.trim();
  if (f.eta) {
    const eta = new Date(f.eta);
    if (!Number.isNaN(eta.getTime())) body.eta = eta.toISOString();
  }
  if (f.notes.trim()) body.notes = f.notes.trim();
  return body;
}
