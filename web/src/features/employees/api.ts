// The staff and roles area: its calls and query keys. The staff page's keys begin with "employees" and
// the roles page's with "roles", the cache names their events refresh.
import { api, type ListPayload } from '../../api/client';
import type { Employee, Shift } from '../../shared/staff/api';

export type { Employee, Shift } from '../../shared/staff/api';

export interface StaffTiles {
  total_staff: number;
  on_shift_now: number;
  late_checkins: number;
  labor_cost: number;
}

export interface Role {
  id: string;
  name: string;
  display_name: string;
  is_system: boolean;
  perm_count: number;
}

export interface Permission {
  id: string;
  code: string;
  module: string;
  action: string;
  description: string | null;
}

export interface StaffFilter {
  q: string;
  department: string;
}

export const EMPLOYEES = 'employees';
export const ROLES = 'roles';

export const employeeKeys = {
  all: [EMPLOYEES] as const,
  tiles: () => [EMPLOYEES, 'kpi'] as const,
  staff: (filter: StaffFilter, paging: { page: number; per_page: number }) => [EMPLOYEES, 'list', filter, paging] as const,
  shifts: (paging: { page: number; per_page: number }) => [EMPLOYEES, 'shifts', paging] as const,
};
export const employeeEvents = { topics: ['employee.*', 'shift.*'], caches: [EMPLOYEES] };

export const roleKeys = {
  all: [ROLES] as const,
  list: () => [ROLES, 'list'] as const,
  grants: (roleId: string) => [ROLES, 'grants', roleId] as const,
};
export const roleEvents = { topics: ['roles.*'], caches: [ROLES] };

// The department filter's choices: each is matched exactly against job titles by the server.
export const DEPARTMENTS = ['kitchen', 'service', 'front', 'management', 'delivery'] as const;

export const employeesApi = {
  tiles: () => api.get<StaffTiles>('/employees/kpi'),
  staff: (params: StaffFilter & { page: number; per_page: number }) =>
    api.get<ListPayload<Employee>>('/employees', { ...params }),
  shifts: (params: { page: number; per_page: number }) => api.get<ListPayload<Shift>>('/employees/shifts', params),
  clockIn: (employeeId: string, openingFloat?: number) =>
    api.post<Shift>('/employees/shifts/clock-in',
      openingFloat === undefined ? { employee_id: employeeId } : { employee_id: employeeId, opening_float: openingFloat }),
  clockOut: (shiftId: string, closingCash: number) =>
    api.post<Shift>(`/employees/shifts/${encodeURIComponent(shiftId)}/clock-out`, { closing_cash: closingCash }),
};

export const rolesApi = {
  list: () => api.get<{ roles: Role[]; permissions: Permission[] }>('/roles'),
  grants: (roleId: string) => api.get<string[]>(`/roles/${encodeURIComponent(roleId)}/permissions`),
  saveGrants: (roleId: string, codes: string[]) =>
    api.put<void>(`/roles/${encodeURIComponent(roleId)}/permissions`, { codes }),
  create: (name: string, displayName: string) =>
    api.post<Role>('/roles', displayName ? { name, display_name: displayName } : { name }),
  me: () => api.get<{ roles: string[] }>('/auth/me'),
};
