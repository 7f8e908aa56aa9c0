import { useEffect, useState } from 'react';
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { roleNameLabel } from '../../auth/roles';
import type { Column } from '../../components/DataTable';
import { FormDialog } from '../../components/Dialogs';
import { ListView, usePaging } from '../../components/ListPage';
import { Card, Field, KpiCard } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import { useEvents } from '../../events/useEvents';
import { dateTime, money, number } from '../../format';
import { t as translate } from '../../i18n';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import {
  DEPARTMENTS, employeeEvents, employeeKeys, employeesApi, type Employee, type Shift, type StaffFilter,
} from './api';
import { t } from './i18n';
import { amountOf } from './logic';
import './employees.css';

const departmentLabels: Record<(typeof DEPARTMENTS)[number], Parameters<typeof t>[0]> = {
  kitchen: 'Kitchen',
  service: 'Service',
  front: 'Front',
  management: 'Management',
  delivery: 'Delivery',
};

// An amount field's value: undefined when left blank; a text that is no number is refused here.
function readAmount(text: string): number | undefined {
  const value = amountOf(text);
  if (value !== undefined && Number.isNaN(value)) throw new Error(t('Enter a valid amount'));
  return value;
}

function useDebounced<T>(value: T, ms: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return settled;
}

function AmountDialog({ title, label, submitLabel, name, onClose, onSubmit }: {
  title: string;
  label: string;
  submitLabel: string;
  name: string;
  onClose: () => void;
  onSubmit: (amount: number | undefined) => Promise<unknown>;
}) {
  const [text, setText] = useState('');
  return (
    <FormDialog open title={title} onClose={onClose} submitLabel={submitLabel}
      onSubmit={() => onSubmit(readAmount(text))}>
      <Field label={label}>
        <input name={name} inputMode="decimal" dir="ltr" value={text} autoFocus
          onChange={(e) => setText(e.target.value)} />
      </Field>
    </FormDialog>
  );
}

// The staff page: the four tiles, the staff list with its filters and Clock In, and the shift log with
// Clock Out. Every clock action refreshes all three.
export default function EmployeesPage({ page }: PageProps) {
  const qc = useQueryClient();
  useEvents(employeeEvents.topics, employeeEvents.caches);
  const [search, setSearch] = useState('');
  const [department, setDepartment] = useState('all');
  const q = useDebounced(search.trim(), 250);
  const staffPaging = usePaging({ perPageChoice: true });
  const shiftPaging = usePaging({ perPage: 10 });
  // A new filter starts again at the first page.
  const setStaffPage = staffPaging.setPage;
  useEffect(() => setStaffPage(1), [q, department, setStaffPage]);
  const filter: StaffFilter = { q, department };

  const tiles = useQuery({ queryKey: employeeKeys.tiles(), queryFn: employeesApi.tiles });
  const staff = useQuery({
    queryKey: employeeKeys.staff(filter, staffPaging.params),
    queryFn: () => employeesApi.staff({ ...filter, ...staffPaging.params }),
    placeholderData: keepPreviousData,
  });
  const shifts = useQuery({
    queryKey: employeeKeys.shifts(shiftPaging.params),
    queryFn: () => employeesApi.shifts(shiftPaging.params),
    placeholderData: keepPreviousData,
  });

  const [clockingIn, setClockingIn] = useState<Employee | null>(null);
  const [clockingOut, setClockingOut] = useState<Shift | null>(null);
  const refresh = () => qc.invalidateQueries({ queryKey: employeeKeys.all });

  const k = tiles.data;
  const staffColumns: Column<Employee>[] = [
    { key: 'name', header: t('Name'), render: (e) => <span dir="auto">{e.name ?? '—'}</span> },
    { key: 'job', header: t('Job Title'), render: (e) => <span dir="auto">{e.job_title ?? '—'}</span> },
    { key: 'roles', header: t('Roles'), render: (e) => <span dir="auto">{e.role_names.map(roleNameLabel).join(', ') || '—'}</span> },
    { key: 'rate', header: t('Hourly Rate'), align: 'end', render: (e) => (e.hourly_rate === null ? '—' : money(e.hourly_rate)) },
    { key: 'status', header: t('Status'), render: (e) => <StatusBadge status={e.status} /> },
    {
      key: 'shift', header: t('Shift'),
      render: (e) => <StatusBadge status={e.on_shift ? 'on_shift' : 'off_shift'} label={e.on_shift ? t('On Shift') : t('Off Shift')} />,
    },
    {
      key: 'act', header: <span className="sr-only">{t('Actions')}</span>, align: 'end',
      render: (e) => (e.on_shift ? null : (
        <button type="button" className="btn btn-small" onClick={() => setClockingIn(e)}>{t('Clock In')}</button>
      )),
    },
  ];
  const shiftColumns: Column<Shift>[] = [
    { key: 'who', header: t('Employee'), render: (s) => <span dir="auto">{s.employee_name ?? '—'}</span> },
    { key: 'start', header: t('Started'), render: (s) => dateTime(s.started_at) },
    { key: 'end', header: t('Ended'), render: (s) => dateTime(s.ended_at) },
    { key: 'float', header: t('Opening Float'), align: 'end', render: (s) => money(s.opening_float) },
    { key: 'cash', header: t('Closing Cash'), align: 'end', render: (s) => (s.closing_cash === null ? '—' : money(s.closing_cash)) },
    { key: 'status', header: t('Status'), render: (s) => <StatusBadge status={s.status} /> },
    {
      key: 'act', header: <span className="sr-only">{t('Actions')}</span>, align: 'end',
      render: (s) => (s.status === 'open' ? (
        <button type="button" className="btn btn-small" onClick={() => setClockingOut(s)}>{t('Clock Out')}</button>
      ) : null),
    },
  ];

  return (
    <div className="page">
      <div className="page-header">
        <h1>{translate(page.title)}</h1>
      </div>
      <div className="staff-tiles" data-testid="staff-tiles">
        <KpiCard label={t('Total Staff')} value={number(k?.total_staff, 0)} />
        <KpiCard label={t('On Shift Now')} value={number(k?.on_shift_now, 0)} />
        <KpiCard label={t('Late Check-ins')} value={number(k?.late_checkins, 0)} />
        <KpiCard label={t('Labour Cost')} value={money(k?.labor_cost)} />
      </div>

      <Card title={t('Staff')}>
        <div className="list-toolbar staff-filters">
          <input type="search" className="staff-search" value={search} placeholder={t('Search by name or job title')}
            aria-label={t('Search by name or job title')} onChange={(e) => setSearch(e.target.value)} />
          <select value={department} aria-label={t('Department')} onChange={(e) => setDepartment(e.target.value)}>
            <option value="all">{t('All departments')}</option>
            {DEPARTMENTS.map((d) => <option key={d} value={d}>{t(departmentLabels[d])}</option>)}
          </select>
        </div>
        <div data-testid="staff-list">
          <ListView query={staff} paging={staffPaging} loadError={t('Could not load staff')} emptyText={t('No staff found')}
            columns={staffColumns} rowKey={(e) => e.id} />
        </div>
      </Card>

      <Card title={t('Shift Log')}>
        <div data-testid="shift-log">
          <ListView query={shifts} paging={shiftPaging} loadError={t('Could not load shifts')} emptyText={t('No shifts yet')}
            columns={shiftColumns} rowKey={(s) => s.id} />
        </div>
      </Card>

      {clockingIn && (
        <AmountDialog title={`${t('Clock In')}: ${clockingIn.name ?? clockingIn.job_title ?? ''}`}
          label={t('Opening float (optional)')} submitLabel={t('Clock In')} name="opening_float"
          onClose={() => setClockingIn(null)}
          onSubmit={async (amount) => {
            await employeesApi.clockIn(clockingIn.id, amount);
            toast.success(t('Clocked in'));
            await refresh();
          }} />
      )}
      {clockingOut && (
        <AmountDialog title={`${t('Clock Out')}: ${clockingOut.employee_name ?? ''}`}
          label={t('Closing cash')} submitLabel={t('Clock Out')} name="closing_cash"
          onClose={() => setClockingOut(null)}
          onSubmit={async (amount) => {
            await employeesApi.clockOut(clockingOut.id, amount ?? 0);
            toast.success(t('Clocked out'));
            await refresh();
          }} />
      )}
    </div>
  );
}
