import { useEffect, useRef, useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Link } from 'react-router-dom';
import { errorText } from '../../api/errors';
import { ConfirmDialog, FormDialog } from '../../components/Dialogs';
import { ListView } from '../../components/ListPage';
import { Card, Field } from '../../components/Panels';
import { useSubmit } from '../../components/submit';
import { useEvents } from '../../events/useEvents';
import { t as translate } from '../../i18n';
import type { PageProps } from '../../pages';
import { Spinner } from '../../ui/Spinner';
import { toast } from '../../ui/toast';
import { roleEvents, roleKeys, rolesApi, type Permission, type Role } from './api';
import { t } from './i18n';
import {
  ACTIONS, buildMatrix, cellState, checkManageRoles, roleLabelOf, roleNameOf, toggleCell, type Action, type MatrixRow,
} from './logic';
import './employees.css';

type Key = Parameters<typeof t>[0];

const actionLabels: Record<Action, Key> = {
  view: 'View', create: 'Create', edit: 'Edit', delete: 'Delete', approve: 'Approve', refund: 'Refund', override: 'Override',
};

// The catalogue's modules by their labels; a module added later shows its own name.
const moduleLabels: Record<string, Key> = {
  dashboard: 'Dashboard', restaurant: 'Restaurant', pos: 'POS', orders: 'Orders', products: 'Products',
  inventory: 'Inventory', purchases: 'Purchases', suppliers: 'Suppliers', customers: 'Customers',
  employees: 'Employees', kitchen: 'Kitchen', reservations: 'Reservations', delivery: 'Delivery', reports: 'Reports',
  settings: 'Settings', roles: 'Roles', payments: 'Payments', audit: 'Audit', devices: 'Devices',
  notifications: 'Notifications', ai: 'AI', approvals: 'Approvals',
};
const moduleLabel = (m: string) => (Object.prototype.hasOwnProperty.call(moduleLabels, m) ? t(moduleLabels[m]!) : m);

const rolesQuery = { queryKey: roleKeys.list(), queryFn: rolesApi.list };

function Cell({ row, action, granted, onToggle }: {
  row: MatrixRow; action: Action; granted: ReadonlySet<string>; onToggle: (codes: string[]) => void;
}) {
  const codes = row.cells[action];
  const state = cellState(codes, granted);
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = state === 'some';
  }, [state]);
  if (codes.length === 0) return <td className="muted" aria-hidden="true">—</td>;
  return (
    <td>
      <input ref={ref} type="checkbox" checked={state === 'all'} data-state={state} title={codes.join(', ')}
        aria-label={`${moduleLabel(row.module)}: ${t(actionLabels[action])}`}
        onChange={() => onToggle(codes)} />
    </td>
  );
}

// One role's grants as a matrix of modules against actions, edited locally until saved.
function RoleEditor({ role, roles, permissions }: { role: Role; roles: Role[]; permissions: Permission[] }) {
  const qc = useQueryClient();
  const grants = useQuery({ queryKey: roleKeys.grants(role.id), queryFn: () => rolesApi.grants(role.id) });
  const [draft, setDraft] = useState<Set<string> | null>(null);
  const [confirming, setConfirming] = useState(false);
  const saved = grants.data ?? [];
  const granted = draft ?? new Set(saved);
  const rows = buildMatrix(permissions);

  const send = async () => {
    // Every granted code, those outside the matrix included.
    await rolesApi.saveGrants(role.id, [...granted].sort());
    toast.success(t('Permissions saved'));
    setDraft(null);
    await qc.invalidateQueries({ queryKey: roleKeys.all });
  };
  const save = useSubmit(async () => {
    try {
      const verdict = await checkManageRoles({
        role, saved, next: granted, roles,
        myRoles: async () => (await rolesApi.me()).roles ?? [],
        grantsOf: (id) => qc.fetchQuery({ queryKey: roleKeys.grants(id), queryFn: () => rolesApi.grants(id), staleTime: 0 }),
      });
      if (verdict === 'refuse') {
        toast.error(t('You cannot take role management away from yourself: none of your other roles grants it'));
      } else if (verdict === 'confirm') {
        setConfirming(true);
      } else {
        await send();
      }
    } catch (e) {
      toast.error(errorText(e));
    }
  });
  const reset = () => {
    setDraft(null);
    toast.info(t('Changes reverted to saved permissions'));
  };

  if (grants.isPending) return <div className="table-state"><Spinner /></div>;
  if (grants.isError) {
    return (
      <div className="panel panel-error" role="alert">
        <p>{t('Could not load permissions')}</p>
        <button type="button" className="btn" onClick={() => void grants.refetch()}>{t('Retry')}</button>
      </div>
    );
  }
  return (
    <>
      <div className="matrix-actions">
        <button type="button" className="btn" onClick={reset}>{t('Reset to Default')}</button>
        <button type="button" className="btn btn-primary" disabled={save.busy} aria-busy={save.busy}
          onClick={() => void save.run()}>
          {save.busy ? t('Working...') : t('Save Changes')}
        </button>
      </div>
      <div className="table-wrap">
        <table className="table perm-matrix" data-testid="perm-matrix">
          <thead>
            <tr>
              <th>{t('Module')}</th>
              {ACTIONS.map((a) => <th key={a}>{t(actionLabels[a])}</th>)}
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.module} data-module={row.module}>
                <td>{moduleLabel(row.module)}</td>
                {ACTIONS.map((a) => (
                  <Cell key={a} row={row} action={a} granted={granted}
                    onToggle={(codes) => setDraft(toggleCell(codes, granted))} />
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <ConfirmDialog open={confirming} onClose={() => setConfirming(false)} danger
        title={t('Remove role management from this role?')}
        message={<p>{t('You hold this role. You keep role management through another of your roles.')}</p>}
        confirmLabel={t('Save Changes')}
        onConfirm={async () => {
          try {
            await send();
          } catch (e) {
            // The dialog closes either way; the failure shows once.
            toast.error(errorText(e));
          }
        }} />
    </>
  );
}

function CreateRoleDialog({ onClose, onCreated }: { onClose: () => void; onCreated: (role: Role) => void }) {
  const [name, setName] = useState('');
  const [displayName, setDisplayName] = useState('');
  return (
    <FormDialog open title={t('Create Role')} submitLabel={t('Create Role')} onClose={onClose}
      onSubmit={async () => {
        if (name.trim() === '') throw new Error(t('Role name is required'));
        onCreated(await rolesApi.create(roleNameOf(name), displayName));
      }}>
      <Field label={t('Role name')}>
        <input name="name" value={name} autoFocus dir="auto" onChange={(e) => setName(e.target.value)} />
      </Field>
      {name.trim() !== '' && <p className="muted small">{t('Saved as')} <code dir="ltr">{roleNameOf(name)}</code></p>}
      <Field label={t('Display name (optional)')}>
        <input name="display_name" value={displayName} dir="auto" onChange={(e) => setDisplayName(e.target.value)} />
      </Field>
    </FormDialog>
  );
}

// Roles with their grant counts, the selected role's matrix, role creation and the way to the audit log.
export default function RolesPermissions({ page }: PageProps) {
  const qc = useQueryClient();
  useEvents(roleEvents.topics, roleEvents.caches);
  const roleList = useQuery({ ...rolesQuery, select: (d) => d.roles });
  const catalogue = useQuery({ ...rolesQuery, select: (d) => d.permissions });
  const roles = roleList.data ?? [];
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const selected = roles.find((r) => r.id === selectedId) ?? roles[0];

  return (
    <div className="page">
      <div className="page-header">
        <h1>{translate(page.title)}</h1>
        <div className="page-actions">
          <Link className="btn" to="/audit-log">{t('View audit log')}</Link>
          <button type="button" className="btn btn-primary" onClick={() => setCreating(true)}>{t('Create Role')}</button>
        </div>
      </div>
      <div className="roles-layout">
        <Card title={t('Roles')}>
          <ListView query={roleList} loadError={t('Could not load roles')} emptyText={t('No roles yet')}>
            {(rows) => (
              <ul className="role-list" data-testid="role-list">
                {rows.map((r) => (
                  <li key={r.id}>
                    <button type="button" className="role-item" aria-current={r.id === selected?.id}
                      onClick={() => setSelectedId(r.id)}>
                      <span dir="auto">{roleLabelOf(r)}</span>
                      <span className="role-count" aria-label={`${r.perm_count} ${t('permissions')}`}>{r.perm_count}</span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </ListView>
        </Card>
        <Card title={selected ? <span dir="auto">{roleLabelOf(selected)}</span> : t('Permissions')}>
          {selected && catalogue.data ? (
            <RoleEditor key={selected.id} role={selected} roles={roles} permissions={catalogue.data} />
          ) : (
            roleList.isPending && <div className="table-state"><Spinner /></div>
          )}
        </Card>
      </div>
      {creating && (
        <CreateRoleDialog onClose={() => setCreating(false)}
          onCreated={(role) => {
            toast.success(t('Role created'));
            setSelectedId(role.id);
            void qc.invalidateQueries({ queryKey: roleKeys.all });
          }} />
      )}
    </div>
  );
}
