import type { CSSProperties, ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Link, useParams } from 'react-router-dom';
import { DataTable, type Column } from '../../components/DataTable';
import { Card, ErrorPanel, KpiCard } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import { useEvents } from '../../events/useEvents';
import { dateTime, money, number } from '../../format';
import type { PageProps } from '../../pages';
import { IconBack } from '../../ui/icons';
import { Spinner } from '../../ui/Spinner';
import {
  amountDue, closedForPayment, newestFirst, optionNames, orderKeys, paidRefundedNet, type Order, type OrderItem, type Payment,
} from '../../shared/orders/api';
import { diningLabel, eventLabel, methodLabel, sourceLabel } from '../../shared/orders/labels';
import { OrderMoneyActions, RefundPaymentButton, VoidItemButton } from '../../shared/orders/MoneyActions';
import { t as translate } from '../../i18n';
import { customerLabel } from '../../i18n/labels';
import { orderDetailEvents, ordersApi } from './api';
import { t } from './i18n';
import { OrderActions } from './OrderActions';

const grid = (min: number): CSSProperties => ({
  display: 'grid',
  gap: 16,
  gridTemplateColumns: `repeat(auto-fit, minmax(min(${min}px, 100%), 1fr))`,
  alignItems: 'start',
});
const stack: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 16, minInlineSize: 0 };

// One order as it stands: its cards, lines, totals, details, payments and history.
export default function OrderDetail({ page }: PageProps) {
  const { id = '' } = useParams();
  useEvents(orderDetailEvents.topics, orderDetailEvents.caches);
  const query = useQuery({ queryKey: orderKeys.detail(id), queryFn: () => ordersApi.get(id) });
  const o = query.data;

  return (
    <div className="page">
      <div className="page-header">
        <div>
          <Link to="/orders" className="muted small touch-target" style={{ display: 'inline-flex', alignItems: 'center', gap: 4 }}>
            <IconBack size={14} className="flip-rtl" /> {t('Back to Orders')}
          </Link>
          <h1>
            {translate(page.title)}
            {o && <> · <span data-testid="order-no" dir="ltr">#{o.order_no}</span></>}
          </h1>
          {o && (
            <p className="muted" style={{ margin: 0 }} data-testid="order-kind">
              {diningLabel(o.dining_option)} · {sourceLabel(o.source)}
            </p>
          )}
        </div>
        {o && <OrderActions order={o} />}
        {o && <div className="page-actions" style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}><OrderMoneyActions order={o} /></div>}
      </div>
      {query.isPending ? (
        <div className="table-state" data-state="loading"><Spinner /></div>
      ) : query.isError || !o ? (
        <div data-state="error">
          <ErrorPanel message={t('Could not load order')} onRetry={() => void query.refetch()} />
        </div>
      ) : (
        <OrderBody order={o} />
      )}
    </div>
  );
}

function OrderBody({ order: o }: { order: Order }) {
  return (
    <div data-state="order" style={stack}>
      <div style={grid(200)}>
        <KpiCard label={t('Status')} value={<StatusBadge status={o.status} />} />
        <KpiCard label={t('Payment status')} value={<StatusBadge status={o.payment_status} />} />
        <KpiCard label={t('Total')} value={<span data-testid="card-total">{money(o.total)}</span>}
          hint={<span data-testid="card-paid">{money(o.paid_amount)} {t('paid')}</span>} />
        {closedForPayment(o) ? (
          <KpiCard label={t('Net paid')} value={<span data-testid="card-net">{money(paidRefundedNet(o).net)}</span>}
            hint={<span data-testid="card-refunded">{money(paidRefundedNet(o).refunded)} {t('refunded')}</span>} />
        ) : (
          <KpiCard label={t('Remaining due')} value={<span data-testid="card-due">{money(amountDue(o))}</span>} />
        )}
      </div>
      <div style={grid(380)}>
        <div style={stack}>
          <Card title={t('Items')}><Items order={o} items={o.items ?? []} /></Card>
          <Card title={t('Payments')}><Payments order={o} payments={o.payments ?? []} /></Card>
        </div>
        <div style={stack}>
          <Card title={t('Totals')}><Totals order={o} /></Card>
          <Card title={t('Order info')}><Info order={o} /></Card>
          <Card title={t('Activity')}><Activity order={o} /></Card>
        </div>
      </div>
    </div>
  );
}

function Items({ order, items }: { order: Order; items: OrderItem[] }) {
  const columns: Column<OrderItem>[] = [
    {
      key: 'item',
      header: t('Item'),
      render: (i) => (
        <div data-testid="item">
          <div dir="auto">{i.name}</div>
          {optionNames(i.modifiers) && <div className="muted small" dir="auto">{optionNames(i.modifiers)}</div>}
          {i.notes && <div className="muted small" dir="auto">{i.notes}</div>}
        </div>
      ),
    },
    { key: 'qty', header: t('Qty'), align: 'end', render: (i) => number(i.quantity) },
    { key: 'total', header: t('Line total'), align: 'end', render: (i) => money(i.line_total) },
    { key: 'status', header: t('Status'), render: (i) => <StatusBadge status={i.status} /> },
    { key: 'void', header: '', render: (i) => <VoidItemButton order={order} item={i} /> },
  ];
  return <DataTable columns={columns} rows={items} rowKey={(i) => i.id} emptyText={t('No items yet')} />;
}

function Payments({ order, payments }: { order: Order; payments: Payment[] }) {
  const columns: Column<Payment>[] = [
    { key: 'method', header: t('Method'), render: (p) => methodLabel(p.method) },
    { key: 'amount', header: t('Amount'), align: 'end', render: (p) => money(p.amount) },
    { key: 'tip', header: t('Tip'), align: 'end', render: (p) => money(p.tip) },
    { key: 'change', header: t('Change'), align: 'end', render: (p) => money(p.change_due) },
    { key: 'status', header: t('Status'), render: (p) => <StatusBadge status={p.status} /> },
    { key: 'time', header: t('Time'), render: (p) => dateTime(p.created_at) },
    { key: 'refund', header: '', render: (p) => <RefundPaymentButton order={order} payment={p} /> },
  ];
  return <DataTable columns={columns} rows={payments} rowKey={(p) => p.id} emptyText={t('No payments yet')} />;
}

function Rows({ rows, testid }: { rows: [string, ReactNode][]; testid: string }) {
  return (
    <dl data-testid={testid} style={{ display: 'grid', gridTemplateColumns: 'auto 1fr', gap: '8px 16px', margin: 0 }}>
      {rows.map(([label, value]) => (
        <div key={label} style={{ display: 'contents' }}>
          <dt className="muted">{label}</dt>
          <dd style={{ margin: 0, textAlign: 'end' }}>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

function Totals({ order: o }: { order: Order }) {
  const rows: [string, ReactNode][] = [
    [t('Subtotal'), money(o.subtotal)],
    [t('Discount'), money(o.discount_total)],
    [t('Service charge'), money(o.service_charge)],
    [t('Tax'), money(o.tax_total)],
    [t('Packaging fee'), money(o.packaging_fee)],
  ];
  if (Number(o.rounding) !== 0) rows.push([t('Rounding'), money(o.rounding)]);
  rows.push([t('Total'), <strong key="total">{money(o.total)}</strong>]);
  if (closedForPayment(o)) {
    const { paid, refunded, net } = paidRefundedNet(o);
    rows.push([t('Paid'), money(paid)], [t('Refunded'), money(refunded)], [t('Net paid'), money(net)]);
  } else {
    rows.push([t('Paid so far'), money(o.paid_amount)], [t('Remaining due'), money(amountDue(o))]);
  }
  return <Rows rows={rows} testid="totals" />;
}

function Info({ order: o }: { order: Order }) {
  const text = (v: string | null | undefined) => (v ? <span dir="auto">{v}</span> : null);
  const rows: [string, ReactNode][] = [
    [t('Table'), text(o.table_name)],
    [t('Customer'), text(customerLabel(o.customer_name, ''))],
    [t('Phone'), o.customer_phone ? <span dir="ltr">{o.customer_phone}</span> : null],
    [t('Guests'), o.guest_count ?? null],
    [t('Server'), text(o.server_name)],
    [t('Opened'), dateTime(o.opened_at)],
    [t('Sent to kitchen'), o.fired_at ? dateTime(o.fired_at) : null],
    [t('Pickup time'), o.pickup_time ? dateTime(o.pickup_time) : null],
    [t('Delivery address'), text(o.delivery_address)],
    [t('Delivery notes'), text(o.delivery_notes)],
    [t('Delivery ETA'), o.delivery_eta ? dateTime(o.delivery_eta) : null],
    [t('Driver'), text(o.driver_name)],
    [t('Note'), text(o.note)],
    [t('Kitchen note'), text(o.kitchen_note)],
  ];
  return <Rows rows={rows.filter(([, v]) => v !== null && v !== '')} testid="info" />;
}

function Activity({ order: o }: { order: Order }) {
  const events = newestFirst(o.events);
  if (events.length === 0) return <p className="muted" style={{ margin: 0 }}>{t('No activity yet')}</p>;
  return (
    <ol data-testid="activity" style={{ listStyle: 'none', margin: 0, padding: 0, display: 'flex', flexDirection: 'column', gap: 10 }}>
      {events.map((e) => (
        <li key={e.id} style={{ display: 'flex', justifyContent: 'space-between', gap: 12 }}>
          <span>
            <span className="event-name">{eventLabel(e.event)}</span>
            <span className="muted small"> · <bdi>{e.actor_name ?? t('system')}</bdi></span>
          </span>
          <span className="muted small">{dateTime(e.created_at)}</span>
        </li>
      ))}
    </ol>
  );
}
