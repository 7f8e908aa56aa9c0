import { describe, expect, it } from 'vitest';
import type { Employee } from '../../shared/staff/api';
import type { Task } from './api';
import { assignBody, assignComplete, driversOf, emptyAssign, isDelayed, localInput, nextStep, serverStatus, shownTasks } from './logic';

const now = Date.parse('2025-03-09T12:00:00Z');
const task = (status: string, eta: string | null) => ({ id: `${status}-${eta}`, status, eta }) as Task;

describe('delivery steps', () => {
  it('offers one next step per active status and none after', () => {
    expect(['assigned', 'picked_up', 'out_for_delivery', 'delivered', 'cancelled', 'failed_customer_unavailable']
      .map((s) => nextStep(s)?.status ?? null))
      .toEqual(['picked_up', 'out_for_delivery', 'delivered', null, null, null]);
    expect(nextStep('constructor')).toBeNull();
  });
});

describe('delayed', () => {
  it('is an active task past its ETA, never one without an ETA', () => {
    expect(isDelayed(task('assigned', '2025-03-09 11:59:00+00'), now)).toBe(true);
    expect(isDelayed(task('out_for_delivery', '2025-03-09 13:29:00+01:30'), now)).toBe(true);
    expect(isDelayed(task('picked_up', '2025-03-09 12:01:00+00'), now)).toBe(false);
    expect(isDelayed(task('assigned', null), now)).toBe(false);
    expect(isDelayed(task('delivered', '2025-03-09 08:00:00+00'), now)).toBe(false);
    expect(isDelayed(task('failed_customer_unavailable', '2025-03-09 08:00:00+00'), now)).toBe(false);
  });
  it('filters loaded tasks in the browser and asks the server for every status', () => {
    const tasks = [task('assigned', '2025-03-09 11:00:00+00'), task('assigned', null), task('cancelled', '2025-03-09 11:00:00+00')];
    expect(serverStatus('delayed')).toBe('');
    expect(serverStatus('picked_up')).toBe('picked_up');
    expect(shownTasks(tasks, 'delayed', now).map((x) => x.id)).toEqual(['assigned-2025-03-09 11:00:00+00']);
    expect(shownTasks(tasks, 'assigned', now)).toHaveLength(3);
  });
});

describe('drivers', () => {
  it('are employees with a sign-in whose job title holds "driver" in any case', () => {
    const e = (user_id: string | null, job_title: string | null, name = 'N') => ({ user_id, job_title, name }) as Employee;
    expect(driversOf([e('u1', 'Delivery Driver', 'Sami'), e('u2', 'DRIVER'), e(null, 'driver'), e('u4', 'Chef'), e('u5', null)]))
      .toEqual([{ user_id: 'u1', name: 'Sami' }, { user_id: 'u2', name: 'N' }]);
  });
});

describe('assign form', () => {
  it('prefills the ETA in local time so that an untouched field names the same instant', () => {
    const shown = localInput('2025-03-09 13:15:00+00');
    expect(new Date(shown).toISOString()).toBe('2025-03-09T13:15:00.000Z');
    expect(localInput(null)).toBe('');
    expect(assignBody({ ...emptyAssign, order_id: 'o', driver_id: 'd', address: 'a', eta: shown }).eta)
      .toBe('2025-03-09T13:15:00.000Z');
  });
  it('needs order, driver and address, and sends the rest only when given', () => {
    const form = { ...emptyAssign, order_id: 'o', driver_id: 'd', address: ' 1 Nile St ' };
    expect(assignComplete(form)).toBe(true);
    expect(assignComplete({ ...form, address: '  ' })).toBe(false);
    expect(assignComplete({ ...form, driver_id: '' })).toBe(false);
    expect(assignComplete({ ...form, order_id: '' })).toBe(false);
    expect(assignBody(form)).toEqual({ order_id: 'o', driver_id: 'd', address: '1 Nile St' });
    expect(assignBody({ ...form, phone: '555', notes: 'Gate 4' })).toEqual(
      { order_id: 'o', driver_id: 'd', address: '1 Nile St', phone: '555', notes: 'Gate 4' });
  });
});
