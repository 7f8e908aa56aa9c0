import { describe, expect, it } from 'vitest';
import { hasPermission, type User } from './session';

describe('permissions', () => {
  const user: User = { id: 'u', username: 'x', display_name: 'X', roles: [], permissions: ['inventory.view'], branch_id: 'b' };
  it('needs the exact code and a user', () => {
    expect(hasPermission(user, 'inventory.view')).toBe(true);
    expect(hasPermission(user, 'inventory.adjust')).toBe(false);
    expect(hasPermission(user, 'inventory')).toBe(false);
    expect(hasPermission(null, 'inventory.view')).toBe(false);
  });
});
