// The staff and roles pages' rules that need no screen: the permission matrix, role names, amounts
// typed by hand, and the guard that keeps a user from taking role management away from themselves.
import { isSeededRole, roleLabel } from '../../auth/roles';
import type { Permission, Role } from './api';

export const ACTIONS = ['view', 'create', 'edit', 'delete', 'approve', 'refund', 'override'] as const;
export type Action = (typeof ACTIONS)[number];

export const MANAGE_ROLES = 'roles.manage';

export interface MatrixRow {
  module: string;
  // The codes of each action column; an empty list where the module has none.
  cells: Record<Action, string[]>;
}

// One row per module in the catalogue's order. Codes of other actions belong to no cell: they stay in
// the role's grants untouched.
export function buildMatrix(permissions: readonly Permission[]): MatrixRow[] {
  const rows = new Map<string, MatrixRow>();
  for (const p of permissions) {
    let row = rows.get(p.module);
    if (!row) {
      row = { module: p.module, cells: Object.fromEntries(ACTIONS.map((a) => [a, [] as string[]])) as Record<Action, string[]> };
      rows.set(p.module, row);
    }
    if ((ACTIONS as readonly string[]).includes(p.action)) row.cells[p.action as Action].push(p.code);
  }
  return [...rows.values()];
}

export type CellState = 'all' | 'some' | 'none';

export function cellState(codes: readonly string[], granted: ReadonlySet<string>): CellState {
  const held = codes.filter((c) => granted.has(c)).length;
  if (held === 0) return 'none';
  return held === codes.length ? 'all' : 'some';
}

// A click grants every code of the cell, or removes them all when all were granted.
export function toggleCell(codes: readonly string[], granted: ReadonlySet<string>): Set<string> {
  const next = new Set(granted);
  if (cellState(codes, granted) === 'all') {
    for (const c of codes) next.delete(c);
  } else {
    for (const c of codes) next.add(c);
  }
  return next;
}

// Lower case, each run of white space one "_".
export function roleNameOf(text: string): string {
  return text.toLowerCase().replace(/\s+/g, '_');
}

// A seeded role by its label in the screen's language; one created later by the name it was given.
export function roleLabelOf(role: Pick<Role, 'name' | 'display_name'>): string {
  return isSeededRole(role.name) ? roleLabel(role.name) : role.display_name || role.name;
}

// An amount typed into a field: undefined when blank, NaN when it is not a number.
export function amountOf(text: string): number | undefined {
  const trimmed = text.trim();
  if (trimmed === '') return undefined;
  return /^[+-]?(\d+\.?\d*|\.\d+)$/.test(trimmed) ? Number(trimmed) : Number.NaN;
}

export type ManageCheck = 'save' | 'confirm' | 'refuse';

// Whether saving `next` for `role` may go ahead. Only a save that takes roles.manage away from one of
// the user's own roles is looked at: refused when no other role of theirs grants it (no route assigns
// roles, so nothing could give it back), confirmed first when another one does. `myRoles` reads the
// user's role names afresh and `grantsOf` a role's saved codes; neither is asked for any other save.
export async function checkManageRoles(args: {
  role: Role;
  saved: readonly string[];
  next: ReadonlySet<string>;
  roles: readonly Role[];
  myRoles: () => Promise<readonly string[]>;
  grantsOf: (roleId: string) => Promise<readonly string[]>;
}): Promise<ManageCheck> {
  const { role, saved, next, roles, grantsOf } = args;
  if (!saved.includes(MANAGE_ROLES) || next.has(MANAGE_ROLES)) return 'save';
  const myRoles = await args.myRoles();
  if (!myRoles.includes(role.name)) return 'save';
  const others = roles.filter((r) => r.id !== role.id && myRoles.includes(r.name));
  for (const other of others) {
    if ((await grantsOf(other.id)).includes(MANAGE_ROLES)) return 'confirm';
  }
  return 'refuse';
}
