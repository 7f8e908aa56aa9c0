import { describe, expect, it } from 'vitest';
import type { Permission, Role } from './api';
import { amountOf, buildMatrix, cellState, checkManageRoles, roleNameOf, toggleCell } from './logic';

const perm = (code: string, module: string, action: string): Permission => ({ id: code, code, module, action, description: null });

describe('permission matrix', () => {
  const catalogue = [
    perm('inventory.view', 'inventory', 'view'),
    perm('inventory.adjust', 'inventory', 'edit'),
    perm('inventory.edit', 'inventory', 'edit'),
    perm('inventory.secret', 'inventory', 'audit'),
    perm('orders.view', 'orders', 'view'),
  ];

  it('puts every code of a module and action into one cell, and other actions into none', () => {
    const rows = buildMatrix(catalogue);
    expect(rows.map((r) => r.module)).toEqual(['inventory', 'orders']);
    expect(rows[0]!.cells.edit).toEqual(['inventory.adjust', 'inventory.edit']);
    expect(rows[0]!.cells.refund).toEqual([]);
    expect(Object.values(rows[0]!.cells).flat()).not.toContain('inventory.secret');
  });

  it('ticks, half-ticks and toggles a cell, keeping codes outside it', () => {
    const edit = ['inventory.adjust', 'inventory.edit'];
    const some = new Set(['inventory.adjust', 'inventory.secret']);
    expect(cellState(edit, new Set())).toBe('none');
    expect(cellState(edit, some)).toBe('some');
    const all = toggleCell(edit, some);
    expect([...all].sort()).toEqual(['inventory.adjust', 'inventory.edit', 'inventory.secret']);
    expect(cellState(edit, all)).toBe('all');
    expect([...toggleCell(edit, all)]).toEqual(['inventory.secret']);
  });
});

describe('typed values', () => {
  it.each([
    ['Night  Shift\tLead', 'night_shift_lead'],
    [' Bar ', '_bar_'],
    ['CHEF', 'chef'],
  ])('role name of %j is %j', (typed, name) => expect(roleNameOf(typed)).toBe(name));

  it.each([
    ['', undefined], ['  ', undefined], ['50', 50], ['12.5', 12.5], ['-3', -3], ['.5', 0.5],
  ])('amount of %j is %j', (typed, value) => expect(amountOf(typed)).toBe(value));

  it.each(['abc', '1,5', '1e3', '5.5.5', 'Infinity'])('%j is no amount', (typed) => expect(amountOf(typed)).toBeNaN());
});

describe('taking roles.manage away', () => {
  const role = (id: string, name: string): Role => ({ id, name, display_name: name, is_system: false, perm_count: 1 });
  const roles = [role('r1', 'admin'), role('r2', 'manager'), role('r3', 'deputy')];
  const grants: Record<string, string[]> = { r1: ['roles.manage'], r2: ['orders.view'], r3: ['roles.manage'] };
  const asked: string[] = [];
  const grantsOf = async (id: string) => {
    asked.push(id);
    return grants[id] ?? [];
  };
  const check = (mine: string[], target = roles[0]!, next: string[] = []) =>
    checkManageRoles({
      role: target, saved: grants[target.id]!, next: new Set(next), roles, grantsOf,
      myRoles: async () => {
        asked.push('me');
        return mine;
      },
    });

  it('refuses when none of the user\'s other roles grants it, and asks when another does', async () => {
    expect(await check(['admin'])).toBe('refuse');
    expect(await check(['admin', 'manager'])).toBe('refuse');
    expect(await check(['manager', 'admin', 'deputy'])).toBe('confirm');
  });

  it('lets through saves that keep it, or that touch a role the user does not hold', async () => {
    asked.length = 0;
    expect(await check(['admin'], roles[0], ['roles.manage'])).toBe('save');
    expect(await check(['deputy'], roles[1])).toBe('save');
    // Neither needed to ask the server anything.
    expect(asked).toEqual([]);
    expect(await check(['manager'])).toBe('save');
    expect(asked).toEqual(['me']);
  });
});
