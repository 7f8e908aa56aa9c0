import { describe, expect, it } from 'vitest';
import { landingPath } from './landing';

describe('landing path', () => {
  it.each([
    [['waiter'], '/waiter/tables'],
    [['cashier', 'waiter'], '/pos/cashier'],
    [['kitchen'], '/kitchen/kds'],
    [['host'], '/restaurant/reservations'],
    [['driver'], '/delivery/tasks'],
    [['storekeeper'], '/inventory'],
    [['manager', 'kitchen'], '/dashboard'],
    [['admin'], '/dashboard'],
    [['toString'], '/dashboard'],
    [[], '/dashboard'],
    [undefined, '/dashboard'],
  ])('%j → %s', (roles, want) => {
    expect(landingPath(roles)).toBe(want);
  });
});
