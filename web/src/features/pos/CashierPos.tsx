// The cashier: every order that still owes money (held, fired and part-paid ones too) or that was
// reopened and left at what it had paid, the chosen order's lines, totals and payments, taking cash,
// card, split or house-account payments, sending to the kitchen what it does not have yet, the receipt
// and refunds. `?order=<id>&method=split` (from the point of sale) opens that order on its split.
import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate, useSearchParams } from 'react-router-dom';
import { errorText } from '../../api/errors';
import { useCan } from '../../auth/session';
import { DataTable, type Column } from '../../components/DataTable';
import { FormDialog } from '../../components/Dialogs';
import { Card, ErrorPanel } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import { useSubmit } from '../../components/submit';
import { useEvents } from '../../events/useEvents';
import { dateTime, money, number } from '../../format';
import { t as translate } from '../../i18n';
import { customerLabel } from '../../i18n/labels';
import type { PageProps } from '../../pages';
import { Spinner } from '../../ui/Spinner';
import { toast } from '../../ui/toast';
import {
  amountDue, closedForPayment, orderApi, orderKeys, paidRefundedNet, positive,
  type Order, type Payment, type PaymentInput, type PaymentResult,
} from '../../shared/orders/api';
import { diningLabel, methodLabel } from '../../shared/orders/labels';
import {
  cashAmount, cashierEvents, cashierKeys, changeFor, isClosable, moneyText, newSplitGroup, posApi, splitLineProblem,
  unsentLines,
} from './api';
import { t } from './i18n';

type Method = 'cash' | 'card' | 'split' | 'house';
// What pays one part of a split bill: a split is several payments, each by its own tender.
type Tender = Exclude<Method, 'split'>;

export default function CashierPos({ page }: PageProps) {
  useEvents(cashierEvents.topics, cashierEvents.caches);
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const [selected, setSelected] = useState(params.get('order') ?? '');
  const splitFor = params.get('method') === 'split' ? params.get('order') : null;
  const list = useQuery({ queryKey: cashierKeys.list(), queryFn: posApi.payable });
  const columns: Column<Order>[] = [
    { key: 'no', header: t('Order'), render: (o) => <span dir="ltr">#{o.order_no}</span> },
    { key: 'customer', header: t('Customer'), render: (o) => <bdi>{customerLabel(o.customer_name)}</bdi> },
    { key: 'opened', header: t('Opened'), render: (o) => dateTime(o.opened_at) },
    { key: 'dining', header: t('Dining option'), render: (o) => diningLabel(o.dining_option) },
    { key: 'status', header: t('Status'), render: (o) => <StatusBadge status={o.status} /> },
    { key: 'total', header: t('Total'), align: 'end', render: (o) => money(o.total) },
  ];
  return (
    <div className="page">
      <div className="page-header">
        <h1>{translate(page.title)}</h1>
        <button type="button" className="btn" onClick={() => navigate('/pos')}>{t('New Order')}</button>
      </div>
      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fit, minmax(min(420px, 100%), 1fr))', gap: 16, alignItems: 'start' }}>
        <Card title={t('Open orders')}>
          {list.isPending ? <div className="table-state" data-state="loading"><Spinner /></div>
            : list.isError ? <div data-state="error"><ErrorPanel message={t('Could not load orders')} onRetry={() => void list.refetch()} /></div>
              : (
                <div data-state="rows" data-testid="cashier-orders">
                  <DataTable columns={columns} rows={list.data} rowKey={(o) => o.id} onRowClick={(o) => setSelected(o.id)}
                    emptyText={t('No orders to pay')} />
                </div>
              )}
        </Card>
        {selected ? <Selected key={selected} id={selected} split={selected === splitFor} onDone={() => setSelected('')} />
          : <Card><p className="muted">{t('Choose an order to take payment')}</p></Card>}
      </div>
    </div>
  );
}

function Selected({ id, split, onDone }: { id: string; split: boolean; onDone: () => void }) {
  const qc = useQueryClient();
  const can = useCan();
  const query = useQuery({ queryKey: orderKeys.detail(id), queryFn: () => orderApi.get(id) });
  const [method, setMethod] = useState<Method>(split ? 'split' : 'cash');
  const [tender, setTender] = useState<Tender>('cash');
  // The parts of this bill's split, as one group of payments.
  const [splitGroup] = useState(newSplitGroup);
  const [entry, setEntry] = useState('');
  const [result, setResult] = useState<PaymentResult | null>(null);
  const [refunding, setRefunding] = useState<Payment | null>(null);
  const refresh = () => Promise.all([
    qc.invalidateQueries({ queryKey: orderKeys.detail(id) }),
    qc.invalidateQueries({ queryKey: cashierKeys.all }),
  ]);
  const o = query.data;
  const due = o ? amountDue(o) : '0';

  const pay = useSubmit(async () => {
    if (!o) return;
    let input: PaymentInput = { method, amount: due };
    if (method === 'cash') {
      if (!positive(entry)) throw new Error(t('Enter an amount tendered'));
      input = { method, amount: cashAmount(due, entry), amount_tendered: entry };
    } else if (method === 'split') {
      const problem = splitLineProblem(entry, due);
      if (problem === 'empty') throw new Error(t('Enter a line amount'));
      if (problem === 'exceeds') throw new Error(`${t('Line exceeds remaining due of')} ${money(due)}`);
      // A part in cash is paid as written, without change.
      input = { method: tender, amount: entry, split_group: splitGroup, ...(tender === 'cash' ? { amount_tendered: entry } : {}) };
    }
    const r = await orderApi.pay(o.id, input);
    setResult(r);
    setEntry('');
    await refresh();
  });
  // Nothing is owed on a reopened order left at what it had paid: a capture of nothing closes it again.
  const close = useSubmit(async () => {
    if (!o) return;
    setResult(await orderApi.pay(o.id, { method: method === 'split' ? tender : method, amount: '0' }));
    toast.success(t('Order closed'));
    await refresh();
  });
  // Lines the kitchen never had (a held order paid here, say) go whether or not the bill is paid.
  const send = useSubmit(async () => {
    if (!o) return;
    await posApi.fire(o.id);
    toast.success(t('Sent to the kitchen'));
    await refresh();
  });
  const hold = useSubmit(async () => {
    if (!o) return;
    await posApi.hold(o.id);
    toast.success(t('Order held'));
    await refresh();
  });

  if (query.isPending) return <Card><Spinner /></Card>;
  if (query.isError || !o) return <Card><ErrorPanel message={t('Could not load order')} onRetry={() => void query.refetch()} /></Card>;

  const paid = result?.payment_status === 'paid';
  const quick = (v: string) => setEntry(v);
  const unsent = o.status === 'cancelled' || o.status === 'refunded' ? 0 : unsentLines(o);
  const closable = isClosable(o);
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 16 }} data-testid="cashier-order">
      <Card title={<span dir="ltr">#{o.order_no}</span>}>
        <ul style={{ listStyle: 'none', padding: 0, margin: 0 }}>
          {(o.items ?? []).map((i) => (
            <li key={i.id} style={{ display: 'flex', justifyContent: 'space-between', gap: 8 }}>
              <span dir="auto">{number(i.quantity)} × {i.name}</span>
              <span>{i.status === 'voided' ? <StatusBadge status={i.status} /> : money(i.line_total)}</span>
            </li>
          ))}
        </ul>
        {unsent > 0 && (
          <div data-testid="cashier-unsent" style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 8, marginBlock: 8 }}>
            <span className="muted">{t('Not sent to the kitchen yet')}</span>
            <button type="button" className="btn btn-primary" disabled={!can('orders.fire') || send.busy}
              onClick={() => void send.run().catch((e: unknown) => toast.error(errorText(e)))}>
              {send.busy ? translate('Working...') : t('Send to kitchen')}
            </button>
          </div>
        )}
        <dl style={{ display: 'grid', gridTemplateColumns: '1fr auto', gap: 4 }}>
          <dt>{t('Subtotal')}</dt><dd>{money(o.subtotal)}</dd>
          <dt>{t('Discount')}</dt><dd>{money(o.discount_total)}</dd>
          <dt>{t('Service charge')}</dt><dd>{money(o.service_charge)}</dd>
          <dt>{t('Tax')}</dt><dd>{money(o.tax_total)}</dd>
          <dt><strong>{t('Total')}</strong></dt><dd data-testid="cashier-total"><strong>{money(o.total)}</strong></dd>
          <PaidRows order={o} />
        </dl>
        <Payments order={o} canRefund={can('payments.refund')} onRefund={setRefunding} />
      </Card>

      <Card title={t('Take payment')}>
        {paid && result ? (
          <div data-testid="cashier-paid">
            <p><strong>{t('Order fully paid — ')}{money(result.order_total)}</strong> · {t('Change')} <span data-testid="cashier-change">{money(result.change_due)}</span></p>
            <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
              <button type="button" className="btn btn-primary" onClick={() => window.print()}>{t('Print')}</button>
              <button type="button" className="btn" style={{ minInlineSize: 44 }} onClick={onDone}>{t('Done')}</button>
              {[t('E-mail'), t('SMS'), t('WhatsApp')].map((label) => (
                <button key={label} type="button" className="btn" disabled title={t('Disabled in V1')}>{label}</button>
              ))}
            </div>
          </div>
        ) : (
          <>
            {result && (
              <p data-testid="cashier-partial" className="muted">
                {t('Partial payment recorded')} · {t('Remaining due')} {money(due)}
              </p>
            )}
            <div role="radiogroup" aria-label={t('Method')} style={{ display: 'flex', gap: 8, flexWrap: 'wrap', marginBlockEnd: 12 }}>
              {(['cash', 'card', 'split', 'house'] as Method[]).map((m) => (
                <button key={m} type="button" role="radio" aria-checked={method === m}
                  className={`btn btn-small${method === m ? ' btn-primary' : ''}`} onClick={() => { setMethod(m); setEntry(''); }}>
                  {methodName(m)}
                </button>
              ))}
            </div>
            {method === 'split' && (
              <label className="field">
                <span className="field-label">{t('Paid by')}</span>
                <select name="split_tender" value={tender} onChange={(e) => setTender(e.target.value as Tender)}>
                  {(['cash', 'card', 'house'] as Tender[]).map((m) => <option key={m} value={m}>{methodName(m)}</option>)}
                </select>
              </label>
            )}
            {method !== 'card' && method !== 'house' && (
              <label className="field">
                <span className="field-label">{method === 'cash' ? t('Amount tendered') : t('Line amount')}</span>
                <input name="entry" inputMode="decimal" dir="ltr" value={entry} onChange={(e) => setEntry(e.target.value)} />
              </label>
            )}
            <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap', marginBlockEnd: 12 }}>
              <button type="button" className="btn btn-small" onClick={() => quick(moneyText(due))}>{t('Exact')}</button>
              {['20', '50', '100'].map((v) => (
                <button key={v} type="button" className="btn btn-small" onClick={() => quick(v)}>{money(v)}</button>
              ))}
            </div>
            {method === 'cash' && positive(entry) && (
              <p>{t('Change')}: <strong data-testid="cashier-change-preview">{money(changeFor(due, entry))}</strong></p>
            )}
            {closable && <p className="muted" data-testid="cashier-nothing-due">{t('Nothing left to pay')}</p>}
            <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
              {closable ? (
                <button type="button" className="btn btn-primary" disabled={close.busy}
                  onClick={() => void close.run().catch((e: unknown) => toast.error(errorText(e)))}>
                  {close.busy ? translate('Working...') : t('Close order')}
                </button>
              ) : (
                <button type="button" className="btn btn-primary" disabled={!positive(due) || pay.busy}
                  onClick={() => void pay.run().catch((e: unknown) => toast.error(errorText(e)))}>
                  {pay.busy ? translate('Working...') : t('Complete Payment')}
                </button>
              )}
              <button type="button" className="btn" disabled={hold.busy}
                onClick={() => void hold.run().catch((e: unknown) => toast.error(errorText(e)))}>{t('Hold Order')}</button>
            </div>
          </>
        )}
      </Card>
      <Receipt order={o} />
      <RefundDialog order={o} payment={refunding} onClose={() => setRefunding(null)} onDone={refresh} />
    </div>
  );
}

// An order still open for payment shows what is paid and what is due; a closed one what was paid, what
// went back and what it keeps, and no due.
function PaidRows({ order: o }: { order: Order }) {
  if (!closedForPayment(o)) {
    return (
      <>
        <dt>{t('Paid')}</dt><dd>{money(o.paid_amount)}</dd>
        <dt><strong>{t('Amount due')}</strong></dt><dd data-testid="cashier-due"><strong>{money(amountDue(o))}</strong></dd>
      </>
    );
  }
  const { paid, refunded, net } = paidRefundedNet(o);
  return (
    <>
      <dt>{t('Paid')}</dt><dd data-testid="cashier-paid-total">{money(paid)}</dd>
      <dt>{t('Refunded')}</dt><dd data-testid="cashier-refunded">{money(refunded)}</dd>
      <dt><strong>{t('Net paid')}</strong></dt><dd data-testid="cashier-net"><strong>{money(net)}</strong></dd>
    </>
  );
}

function methodName(m: string): string {
  if (m === 'cash') return t('Cash');
  if (m === 'card') return t('Card');
  if (m === 'split') return t('Split');
  return t('House account');
}

function Payments({ order, canRefund, onRefund }: { order: Order; canRefund: boolean; onRefund: (p: Payment) => void }) {
  const columns: Column<Payment>[] = [
    { key: 'method', header: t('Method'), render: (p) => methodLabel(p.method) },
    { key: 'amount', header: t('Amount'), align: 'end', render: (p) => money(p.amount) },
    { key: 'status', header: t('Status'), render: (p) => <StatusBadge status={p.status} /> },
  ];
  if (canRefund) {
    columns.push({
      key: 'refund', header: '', render: (p) => p.status === 'refunded' ? null : (
        <button type="button" className="btn btn-small" onClick={() => onRefund(p)}>{t('Refund')}</button>
      ),
    });
  }
  return <DataTable columns={columns} rows={order.payments ?? []} rowKey={(p) => p.id} emptyText={t('No payments yet')} />;
}

function RefundDialog({ order, payment, onClose, onDone }:
  { order: Order; payment: Payment | null; onClose: () => void; onDone: () => Promise<unknown> }) {
  return payment ? <OpenRefund key={payment.id} order={order} payment={payment} onClose={onClose} onDone={onDone} /> : null;
}

function OpenRefund({ order, payment, onClose, onDone }:
  { order: Order; payment: Payment; onClose: () => void; onDone: () => Promise<unknown> }) {
  const [amount, setAmount] = useState(moneyText(payment.amount));
  const [reason, setReason] = useState('Refund');
  return (
    <FormDialog open title={t('Refund payment')} submitLabel={t('Refund')} danger onClose={onClose}
      onSubmit={async () => {
        if (!positive(amount)) throw new Error(t('Enter a refund amount'));
        await orderApi.refund(order.id, payment.id, amount, reason);
        toast.success(t('Refund recorded'));
        await onDone();
      }}>
      <label className="field">
        <span className="field-label">{t('Amount')}</span>
        <input name="refund_amount" inputMode="decimal" dir="ltr" value={amount} onChange={(e) => setAmount(e.target.value)} />
      </label>
      <label className="field">
        <span className="field-label">{t('Reason')}</span>
        <input name="reason" dir="auto" value={reason} onChange={(e) => setReason(e.target.value)} />
      </label>
    </FormDialog>
  );
}

// Printed alone, 80 mm wide (the print rules hide the rest of the page).
function Receipt({ order: o }: { order: Order }) {
  return (
    <div className="receipt" data-testid="receipt" aria-hidden="true">
      <h2>{t('Restaurant Receipt')}</h2>
      <p dir="ltr">#{o.order_no}</p>
      <p><bdi>{customerLabel(o.customer_name)}</bdi></p>
      <p>{dateTime(o.opened_at)}</p>
      <table>
        <tbody>
          {(o.items ?? []).filter((i) => i.status !== 'voided').map((i) => (
            <tr key={i.id}><td>{number(i.quantity)} × <bdi>{i.name}</bdi></td><td>{money(i.line_total)}</td></tr>
          ))}
          <tr><td>{t('Total')}</td><td>{money(o.total)}</td></tr>
          <tr><td>{t('Paid')}</td><td>{money(o.paid_amount)}</td></tr>
          {(o.payments ?? []).map((p) => (
            <tr key={p.id}><td>{methodLabel(p.method)}</td><td>{money(p.amount)}</td></tr>
          ))}
        </tbody>
      </table>
      <p>{t('Thank you for your visit!')}</p>
    </div>
  );
}
