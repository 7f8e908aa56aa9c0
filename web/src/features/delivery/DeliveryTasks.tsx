import { useState } from 'react';
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { errorText } from '../../api/errors';
import type { Column } from '../../components/DataTable';
import { ConfirmDialog } from '../../components/Dialogs';
import { ListPage } from '../../components/ListPage';
import { KpiCard } from '../../components/Panels';
import { StatusBadge, statusLabel } from '../../components/StatusBadge';
import { useSubmit } from '../../components/submit';
import { useEvents } from '../../events/useEvents';
import { dateTime, money, number } from '../../format';
import { t as translate } from '../../i18n';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { deliveryApi, deliveryEvents, deliveryKeys, type Task } from './api';
import { AssignDialog } from './AssignDialog';
import { t } from './i18n';
import { canCancel, driversOf, isDelayed, nextStep, serverStatus, shownTasks, STATUS_FILTERS } from './logic';

const POLL_MS = 15_000;

// The delivery board: the six indicators, the tasks by status and driver with each one's next step and
// Cancel, and assigning a driver to a ready delivery order.
export default function DeliveryTasks({ page }: PageProps) {
  useEvents(deliveryEvents.topics, deliveryEvents.caches);
  const [status, setStatus] = useState('');
  const [driver, setDriver] = useState('');
  const [assigning, setAssigning] = useState(false);
  const [cancelling, setCancelling] = useState<Task | null>(null);
  const query = useQuery({
    queryKey: deliveryKeys.tasks(status, driver),
    queryFn: async () => shownTasks(await deliveryApi.tasks({ status: serverStatus(status), driver_id: driver }), status),
    refetchInterval: POLL_MS,
    placeholderData: keepPreviousData,
  });
  const kpi = useQuery({ queryKey: deliveryKeys.kpi(), queryFn: deliveryApi.kpi, refetchInterval: POLL_MS });
  const employees = useQuery({ queryKey: deliveryKeys.drivers(), queryFn: deliveryApi.employees });
  const drivers = driversOf(employees.data ?? []);
  const qc = useQueryClient();
  // Moves a task on and shows "number → status"; the area's views are read again either way.
  const stepTask = async (task: Task, next: string) => {
    try {
      const done = await deliveryApi.step(task.id, next);
      toast.success(`${done.order_no} → ${translate(statusLabel(done.status))}`);
    } finally {
      await qc.invalidateQueries({ queryKey: deliveryKeys.all });
    }
  };
  const card = (value: (k: NonNullable<typeof kpi.data>) => number) => (kpi.data ? number(value(kpi.data), 0) : '—');

  const columns: Column<Task>[] = [
    { key: 'order', header: t('Order'), render: (r) => <span dir="ltr">{r.order_no}</span> },
    { key: 'customer', header: t('Customer'), render: (r) => <span dir="auto">{r.customer_name || '—'}</span> },
    { key: 'address', header: t('Address'), render: (r) => <span dir="auto">{r.address || '—'}</span> },
    { key: 'phone', header: t('Phone'), render: (r) => <span dir="ltr">{r.contact_phone || '—'}</span> },
    { key: 'driver', header: t('Driver'), render: (r) => <span dir="auto">{r.driver_name}</span> },
    {
      key: 'eta', header: t('ETA'),
      render: (r) => <>{dateTime(r.eta)}{isDelayed(r) && <> <span className="badge tone-red">{t('Delayed')}</span></>}</>,
    },
    {
      key: 'status', header: t('Status'),
      render: (r) => (
        <span>
          <StatusBadge status={r.status} />
          {r.issue_reason && <span className="muted" dir="auto"> {r.issue_reason}</span>}
        </span>
      ),
    },
    { key: 'payment', header: translate('Payment'), render: (r) => <StatusBadge status={r.payment_status} /> },
    { key: 'amount', header: t('Amount'), align: 'end', render: (r) => money(r.amount) },
    {
      key: 'actions', header: t('Actions'),
      render: (r) => <TaskActions task={r} onStep={stepTask} onCancel={() => setCancelling(r)} />,
    },
  ];

  return (
    <>
      <ListPage<Task> title={translate(page.title)} query={query} loadError={t('Could not load delivery tasks')}
        emptyText={t('No delivery tasks')} columns={columns} rowKey={(r) => r.id}
        actions={<button type="button" className="btn btn-primary" onClick={() => setAssigning(true)}>{t('Assign Driver')}</button>}
        toolbar={
          <>
            <div className="kpi-grid" style={{ inlineSize: '100%' }} data-testid="delivery-cards">
              <KpiCard label={t('Active Deliveries')} value={card((k) => k.active)}
                hint={kpi.data ? `${number(kpi.data.delayed, 0)} ${t('delayed')}` : undefined} />
              <KpiCard label={translate('Ready For Pickup')} value={card((k) => k.ready_for_pickup)} />
              <KpiCard label={translate('Picked Up')} value={card((k) => k.picked_up)} />
              <KpiCard label={translate('Out For Delivery')} value={card((k) => k.out_for_delivery)} />
              <KpiCard label={t('Delivered Today')} value={card((k) => k.delivered)} />
              <KpiCard label={t('Delayed')} value={card((k) => k.delayed)} />
            </div>
            <select value={status} aria-label={t('All statuses')} onChange={(e) => setStatus(e.target.value)}>
              <option value="">{t('All statuses')}</option>
              {STATUS_FILTERS.map((s) => (
                <option key={s} value={s}>{s === 'delayed' ? t('Delayed') : translate(statusLabel(s))}</option>
              ))}
            </select>
            <select value={driver} aria-label={t('All drivers')} onChange={(e) => setDriver(e.target.value)}>
              <option value="">{t('All drivers')}</option>
              {drivers.map((d) => <option key={d.user_id} value={d.user_id}>{d.name}</option>)}
            </select>
          </>
        } />
      {assigning && <AssignDialog drivers={drivers} onClose={() => setAssigning(false)} />}
      <ConfirmDialog open={cancelling !== null} title={t('Cancel this delivery?')} danger
        message={<p>{t('Its order is cancelled too, even when it is already paid.')}</p>}
        confirmLabel={t('Cancel Delivery')} onClose={() => setCancelling(null)}
        onConfirm={() => (cancelling ? stepTask(cancelling, 'cancelled') : undefined)} />
    </>
  );
}

// A task's next step and Cancel; the step's button is disabled while its request runs.
function TaskActions({ task, onStep, onCancel }: {
  task: Task;
  onStep: (task: Task, status: string) => Promise<void>;
  onCancel: () => void;
}) {
  const next = nextStep(task.status);
  const step = useSubmit(async () => {
    if (next) await onStep(task, next.status);
  });
  return (
    <span className="row-actions" style={{ display: 'inline-flex', gap: '0.4rem' }}>
      {next && (
        <button type="button" className="btn btn-small btn-primary" disabled={step.busy}
          onClick={() => void step.run().catch((e: unknown) => toast.error(errorText(e)))}>
          {t(next.label)}
        </button>
      )}
      {canCancel(task.status) && (
        <button type="button" className="btn btn-small btn-danger" disabled={step.busy} onClick={onCancel}>
          {translate('Cancel')}
        </button>
      )}
    </span>
  );
}
