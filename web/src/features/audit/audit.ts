// The audit log page's calls and the pure parts: naming the actor, the CSV file.
import { api, type ListPayload } from '../../api/client';

export interface AuditEntry {
  id: number;
  actor_id: string | null;
  action: string;
  entity_type: string;
  entity_id: string | null;
  ip: string | null;
  created_at: string;
}

export interface Employee {
  id: string;
  user_id?: string | null;
  name?: string | null;
}

export interface AuditFilters {
  actor_id: string;
  action: string;
  entity_type: string;
  from: string;
  to: string;
}

export const emptyFilters: AuditFilters = { actor_id: '', action: '', entity_type: '', from: '', to: '' };
export const ACTIONS = ['delivery.status', 'settings.save', 'settings.branch_profile'] as const;
export const ENTITY_TYPES = ['settings', 'delivery_assignment', 'branch', 'order', 'product'] as const;

export const AUDIT = 'audit';
export const auditKeys = {
  all: [AUDIT] as const,
  list: (f: AuditFilters) => [AUDIT, 'list', f] as const,
  employees: () => [AUDIT, 'employees'] as const,
};

export const auditApi = {
  // The shared paging caps the 500 at 200.
  list: (f: AuditFilters) => api.get<ListPayload<AuditEntry>>('/audit-log', { ...f, per_page: 500 }),
  employees: () => api.get<ListPayload<Employee>>('/employees', { per_page: 500 }),
};

// The employee whose id or user id is the actor's; "System" for no actor; else the id's last 8 characters.
export function actorName(actorId: string | null | undefined, employees: readonly Employee[], system: string): string {
  if (!actorId) return system;
  const e = employees.find((x) => x.id === actorId || x.user_id === actorId);
  if (e?.name) return e.name;
  return actorId.slice(-8);
}

const cell = (v: unknown) => `"${String(v ?? '').replace(/"/g, '""')}"`;
// Text that a spreadsheet would run as a formula goes out behind an apostrophe, as the server's files do.
const textCell = (v: string | null) => cell(/^[=+\-@\t\r]/.test(v ?? '') ? `'${v}` : v);

// Every cell in double quotes (quotes inside doubled), lines joined by line feeds.
export function auditCSV(entries: readonly AuditEntry[], actor: (e: AuditEntry) => string): string {
  const lines = [['id', 'actor', 'action', 'entity_type', 'entity_id', 'ip', 'created_at'].map(cell).join(',')];
  for (const e of entries) {
    const texts = [actor(e), e.action, e.entity_type, e.entity_id, e.ip, e.created_at].map(textCell);
    lines.push([cell(e.id), ...texts].join(','));
  }
  return lines.join('\n');
}
