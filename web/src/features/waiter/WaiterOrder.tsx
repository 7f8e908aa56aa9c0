import { useState, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Link, useParams } from 'react-router-dom';
import { errorText } from '../../api/errors';
import { useCan } from '../../auth/session';
import { ConfirmDialog } from '../../components/Dialogs';
import { StatusBadge } from '../../components/StatusBadge';
import { TabPanel, Tabs, useTabs } from '../../components/Tabs';
import { useSubmit } from '../../components/submit';
import { useEvents } from '../../events/useEvents';
import { dateTime, money } from '../../format';
import { customerLabel } from '../../i18n/labels';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { newestFirst, optionNames, type Order, type OrderItem } from '../../shared/orders/api';
import { diningLabel, eventLabel, sourceLabel } from '../../shared/orders/labels';
import { ViewState } from '../../components/ViewState';
import { editableLine, hasUnsent, steppedQuantity, waiterApi, waiterEvents, waiterKeys } from './api';
import { Guarded, WaiterFrame, useTableOrder } from './WaiterFrame';
import { t } from './i18n';

type Tab = 'order' | 'details' | 'history';
type Ask = { kind: 'comp' | 'void'; item: OrderItem } | null;

// The table's open order: its lines and actions, its details and its history.
export default function WaiterOrder({ page }: PageProps) {
  const id = useParams().id ?? '';
  const { table, order, orderId } = useTableOrder(id);
  const ev = waiterEvents.order(id);
  useEvents(ev.topics, ev.caches);
  const tabs = useTabs<Tab>('order');
  const base = `/waiter/table/${encodeURIComponent(id)}`;
  const o = order.data;
  return (
    <WaiterFrame title={page.title} back={base}>
      {!table.isSuccess ? (
        <ViewState query={table} loadError={t('Could not load the table')} loadingText={t('Loading the table')} />
      ) : !orderId ? (
        <p className="table-state muted" data-testid="no-order">{t('No open order on this table')}</p>
      ) : !o ? (
        <ViewState query={order} loadError={t('Could not load the order')} loadingText={t('Loading the order')} />
      ) : (
        <>
          <div className="w-card-head">
            <h2 dir="ltr">#{o.order_no}</h2>
            <StatusBadge status={o.status} />
          </div>
          <Tabs label={t('Order')} active={tabs.active} onChange={tabs.open}
            tabs={[{ key: 'order', label: t('Order') }, { key: 'details', label: t('Details') }, { key: 'history', label: t('History') }]} />
          <TabPanel shown={tabs.active === 'order'} mounted={tabs.opened('order')}>
            <Lines order={o} tableId={id} tableName={table.data.name} base={base} />
          </TabPanel>
          <TabPanel shown={tabs.active === 'details'} mounted={tabs.opened('details')}>
            <Details order={o} />
          </TabPanel>
          <TabPanel shown={tabs.active === 'history'} mounted={tabs.opened('history')}>
            <History order={o} />
          </TabPanel>
        </>
      )}
    </WaiterFrame>
  );
}

function Lines({ order: o, tableId, tableName, base }: { order: Order; tableId: string; tableName: string; base: string }) {
  const qc = useQueryClient();
  const can = useCan();
  const [ask, setAsk] = useState<Ask>(null);
  // Every order action answers the priced order: it is shown at once, and the table's card catches up.
  // After a failure the order is read again, since a concurrent change may be why it failed.
  const settle = async (answer: Order | null) => {
    void qc.invalidateQueries({ queryKey: waiterKeys.table(tableId) });
    if (answer?.items) qc.setQueryData(waiterKeys.order(o.id), answer);
    else await qc.invalidateQueries({ queryKey: waiterKeys.order(o.id) });
  };
  const act = useSubmit(async (call: () => Promise<Order>, done?: string) => {
    let answer: Order | null = null;
    try {
      answer = await call();
      if (done) toast.success(done);
    } finally {
      await settle(answer);
    }
  });
  const run = (call: () => Promise<Order>, done?: string) =>
    void act.run(call, done).catch((e: unknown) => toast.error(errorText(e)));
  const step = (line: OrderItem, by: number) => {
    const next = steppedQuantity(line.quantity, by);
    if (next !== null) run(() => waiterApi.updateItem(o.id, line.id, next, line.notes ?? ''));
  };
  const items = o.items ?? [];
  const refused = [
    !can('orders.edit') && t('Change quantities'),
    !can('comp.apply') && t('Comp'),
    !can('order.void') && t('Void'),
  ].filter(Boolean);
  return (
    <>
      {items.length === 0 ? (
        <p className="table-state muted" data-state="empty">{t('No items on this order yet')}</p>
      ) : (
        <ul className="order-lines" data-state="rows" aria-busy={act.busy}>
          {items.map((line) => {
            const voided = line.status === 'voided';
            const editable = editableLine(o, line);
            return (
              <li key={line.id} className={`order-line${voided ? ' voided' : ''}`} data-testid="order-line">
                <div className="order-line-head">
                  <span className="grow" dir="auto">
                    <strong>{line.name}</strong>
                    {optionNames(line.modifiers) && <span className="muted small"> · {optionNames(line.modifiers)}</span>}
                    {line.notes && <span className="muted small" dir="auto"> · {line.notes}</span>}
                  </span>
                  <span dir="ltr" data-testid="line-total">{money(line.line_total)}</span>
                </div>
                <div className="order-line-foot">
                  <StatusBadge status={line.is_comp && !voided ? 'comped' : line.status} />
                  {editable ? (
                    <span className="stepper small-stepper" role="group" aria-label={t('Quantity')}>
                      <button type="button" className="btn" aria-label={t('Decrease quantity')}
                        disabled={act.busy || !can('orders.edit')} onClick={() => step(line, -1)}>−</button>
                      <span data-testid="line-qty">{line.quantity}</span>
                      <button type="button" className="btn" aria-label={t('Increase quantity')}
                        disabled={act.busy || !can('orders.edit')} onClick={() => step(line, 1)}>+</button>
                    </span>
                  ) : (
                    <span data-testid="line-qty">× {line.quantity}</span>
                  )}
                </div>
                {!voided && (
                  <div className="w-actions">
                    {editable && can('orders.edit') && (
                      <Link className="btn btn-small" to={`${base}/customize/${encodeURIComponent(line.product_id)}?${new URLSearchParams({
                        productId: line.product_id, order_item_id: line.id, quantity: String(line.quantity) }).toString()}`}>
                        {t('Edit')}
                      </Link>
                    )}
                    {!line.is_comp && (
                      <button type="button" className="btn btn-small" disabled={act.busy || !can('comp.apply')}
                        onClick={() => setAsk({ kind: 'comp', item: line })}>{t('Comp')}</button>
                    )}
                    <button type="button" className="btn btn-small" disabled={act.busy || !can('order.void')}
                      onClick={() => setAsk({ kind: 'void', item: line })}>{t('Void')}</button>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {refused.length > 0 && (
        <p className="guard-reason" data-testid="refused">{t('Your role does not allow:')} {refused.join(', ')}</p>
      )}

      <dl className="w-facts totals" data-testid="totals">
        <div><dt>{t('Subtotal')}</dt><dd dir="ltr">{money(o.subtotal)}</dd></div>
        {Number(o.discount_total) !== 0 && <div><dt>{t('Discount')}</dt><dd dir="ltr">−{money(o.discount_total)}</dd></div>}
        {Number(o.service_charge) !== 0 && <div><dt>{t('Service charge')}</dt><dd dir="ltr">{money(o.service_charge)}</dd></div>}
        <div><dt>{t('Tax')}</dt><dd dir="ltr">{money(o.tax_total)}</dd></div>
        <div className="grand"><dt>{t('Total')}</dt><dd dir="ltr" data-testid="order-total">{money(o.total)}</dd></div>
        {Number(o.paid_amount) !== 0 && <div><dt>{t('Paid')}</dt><dd dir="ltr">{money(o.paid_amount)}</dd></div>}
      </dl>

      <div className="w-actions order-actions">
        <Guarded code="orders.edit">
          {(ok, by) => ok
            ? <Link className="btn" to={`${base}/add-items`}>{t('Add Items')}</Link>
            : <button type="button" className="btn" disabled aria-describedby={by}>{t('Add Items')}</button>}
        </Guarded>
        {o.status === 'held' && (
          <Guarded code="orders.edit">
            {(ok, by) => (
              <button type="button" className="btn" disabled={!ok || act.busy} aria-describedby={by}
                onClick={() => run(() => waiterApi.unhold(o.id), t('Order resumed'))}>{t('Resume')}</button>
            )}
          </Guarded>
        )}
        {o.status === 'open' && (
          <Guarded code="orders.edit">
            {(ok, by) => (
              <button type="button" className="btn" disabled={!ok || act.busy} aria-describedby={by}
                onClick={() => run(() => waiterApi.hold(o.id), t('Order held'))}>{t('Hold')}</button>
            )}
          </Guarded>
        )}
        {hasUnsent(o) && (
          <Guarded code="orders.fire">
            {(ok, by) => (
              <button type="button" className="btn btn-primary" disabled={!ok || act.busy} aria-describedby={by}
                onClick={() => run(() => waiterApi.fire(o.id), t('Sent to the kitchen'))}>{t('Send to kitchen')}</button>
            )}
          </Guarded>
        )}
        <button type="button" className="btn" onClick={() => toast.info(`${t('Bill requested for table')} ${tableName}`)}>
          {t('Request Bill')}
        </button>
        <Guarded code="payment.collect">
          {(ok, by) => ok
            ? <Link className="btn btn-primary" to={`${base}/payment`}>{t('Pay')}</Link>
            : <button type="button" className="btn btn-primary" disabled aria-describedby={by}>{t('Pay')}</button>}
        </Guarded>
      </div>

      <ConfirmDialog open={ask !== null} danger={ask?.kind === 'void'}
        title={ask?.kind === 'void' ? t('Void item') : t('Comp item')}
        confirmLabel={ask?.kind === 'void' ? t('Void') : t('Comp')}
        message={ask && <p dir="auto">{ask.item.quantity} × {ask.item.name}</p>}
        onClose={() => setAsk(null)}
        onConfirm={async () => {
          if (!ask) return;
          const call = ask.kind === 'void' ? () => waiterApi.voidItem(o.id, ask.item.id) : () => waiterApi.compItem(o.id, ask.item.id);
          let answer: Order | null = null;
          try {
            answer = await call();
            toast.success(ask.kind === 'void' ? t('Item voided') : t('Item comped'));
          } finally {
            await settle(answer);
          }
        }} />
    </>
  );
}

function Details({ order: o }: { order: Order }) {
  const rows: [string, ReactNode][] = [
    [t('Number'), <span dir="ltr">#{o.order_no}</span>],
    [t('Status'), <StatusBadge status={o.status} />],
    [t('Payment'), <StatusBadge status={o.payment_status} />],
    [t('Opened'), dateTime(o.opened_at)],
    [t('Table'), <span dir="auto">{o.table_name ?? '—'}</span>],
    [t('Guests'), o.guest_count ?? '—'],
    [t('Server'), <span dir="auto">{o.server_name ?? '—'}</span>],
    [t('Source'), sourceLabel(o.source)],
    [t('Kitchen note'), <span dir="auto">{o.kitchen_note || '—'}</span>],
    [t('Customer'), <span dir="auto">{customerLabel(o.customer_name)}</span>],
    [t('Phone'), <span dir="ltr">{o.customer_phone || '—'}</span>],
    [t('Dining option'), diningLabel(o.dining_option)],
  ];
  return (
    <dl className="w-facts" data-testid="details">
      {rows.map(([k, v]) => <div key={k}><dt>{k}</dt><dd>{v}</dd></div>)}
    </dl>
  );
}

function History({ order: o }: { order: Order }) {
  const events = newestFirst(o.events);
  if (events.length === 0) return <p className="table-state muted">{t('No history yet')}</p>;
  return (
    <ol className="history" data-testid="history">
      {events.map((e) => (
        <li key={e.id}>
          <strong>{eventLabel(e.event)}</strong>
          <span className="muted small">{dateTime(e.created_at)}{e.actor_name ? <> · <span dir="auto">{e.actor_name}</span></> : null}</span>
        </li>
      ))}
    </ol>
  );
}
