import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useNavigate, useParams } from 'react-router-dom';
import { errorText } from '../../api/errors';
import { newIdempotencyKey } from '../../api/keys';
import { useSubmit } from '../../components/submit';
import { money } from '../../format';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { remainingDue as dueOf } from '../../shared/orders/api';
import { methodLabel } from '../../shared/orders/labels';
import { ViewState } from '../../components/ViewState';
import {
  paymentMethods, secondAmount, singleLeg, splitLegs, totalChange, waiterApi, waiterKeys, type PaymentAnswer, type PaymentLeg,
} from './api';
import { WaiterFrame, useTableOrder } from './WaiterFrame';
import { t } from './i18n';

type Planned = PaymentLeg & { key: string; answer?: PaymentAnswer };

interface Done {
  orderNo: string;
  total: number;
  change: string;
  methods: string[];
}

// The bill of the table's open order, paid with one method or split over two.
export default function WaiterPayment({ page }: PageProps) {
  const id = useParams().id ?? '';
  const navigate = useNavigate();
  const qc = useQueryClient();
  const { table, order, orderId } = useTableOrder(id);
  const [split, setSplit] = useState(false);
  const [method, setMethod] = useState<string>('cash');
  const [amount, setAmount] = useState('');
  const [tendered, setTendered] = useState('');
  const [first, setFirst] = useState({ method: 'cash', amount: '' });
  const [secondMethod, setSecondMethod] = useState('card');
  const [done, setDone] = useState<Done | null>(null);
  const o = order.data;
  const due = o ? dueOf(o) : '0';

  // The legs being taken, each with its key, kept after a failure: Take Payment then retries only the
  // legs not yet taken, under the same keys, and Start over drops them.
  const [plan, setPlan] = useState<Planned[] | null>(null);

  const pay = useSubmit(async () => {
    if (!o) return;
    let legs = plan;
    if (!legs) {
      let fresh: PaymentLeg[];
      if (split) {
        const l = splitLegs(due, first, secondMethod);
        if (!l) throw new Error(t('Set both payment amounts'));
        fresh = l;
      } else {
        const l = singleLeg(method, due, amount, tendered);
        if (l === 'invalid') throw new Error(t('Enter a valid amount'));
        if (l === 'short') throw new Error(t('Amount tendered is below the amount'));
        fresh = [l];
      }
      legs = fresh.map((l) => ({ ...l, key: newIdempotencyKey() }));
    }
    try {
      // One after the other, each with its own key.
      for (let i = 0; i < legs.length; i++) {
        if (legs[i]!.answer) continue;
        const answer = await waiterApi.pay(o.id, legs[i]!, legs[i]!.key);
        legs = legs.map((l, k) => (k === i ? { ...l, answer } : l));
      }
    } catch (e) {
      setPlan(legs);
      throw e;
    } finally {
      await qc.invalidateQueries({ queryKey: waiterKeys.order(o.id) });
      void qc.invalidateQueries({ queryKey: waiterKeys.table(id) });
      void qc.invalidateQueries({ queryKey: ['tables'] });
    }
    setPlan(null);
    const answers = legs.map((l) => l.answer!);
    const last = answers[answers.length - 1]!;
    if (last.payment_status === 'paid') {
      setDone({
        orderNo: o.order_no,
        total: last.order_total,
        change: totalChange(answers),
        methods: answers.map((a) => a.method),
      });
    } else {
      toast.info(`${t('Payment recorded; still due')} ${money(dueOf({ total: String(last.order_total), paid_amount: String(last.total_paid) }))}`);
    }
  });
  const submit = () => void pay.run().catch((e: unknown) => toast.error(errorText(e)));

  if (done) {
    return (
      <WaiterFrame title={page.title} back={null}>
        <section className="w-card paid" data-testid="payment-complete">
          <h2>{t('Payment Complete')}</h2>
          <dl className="w-facts">
            <div><dt>{t('Order')}</dt><dd dir="ltr">#{done.orderNo}</dd></div>
            <div><dt>{t('Total')}</dt><dd dir="ltr" data-testid="paid-total">{money(done.total)}</dd></div>
            <div><dt>{t('Change')}</dt><dd dir="ltr" data-testid="paid-change">{money(done.change)}</dd></div>
            <div><dt>{t('Methods')}</dt><dd data-testid="paid-methods">{done.methods.map(methodLabel).join(' + ')}</dd></div>
          </dl>
          <button type="button" className="btn btn-primary btn-block" onClick={() => navigate('/waiter/tables')}>{t('Done')}</button>
        </section>
      </WaiterFrame>
    );
  }

  const methodSelect = (value: string, onChange: (v: string) => void, label: string, name: string) => (
    <label className="field">
      <span className="field-label">{label}</span>
      <select name={name} value={value} onChange={(e) => onChange(e.target.value)}>
        {paymentMethods.map((m) => <option key={m} value={m}>{methodLabel(m)}</option>)}
      </select>
    </label>
  );
  const quick = (set: (v: string) => void) => (
    <div className="w-actions quick" role="group" aria-label={t('Quick amounts')}>
      {['20', '50', '100'].map((v) => (
        <button key={v} type="button" className="btn" onClick={() => set(v)}><span dir="ltr">{money(v)}</span></button>
      ))}
    </div>
  );

  return (
    <WaiterFrame title={page.title} back={`/waiter/table/${encodeURIComponent(id)}/order`}>
      {!table.isSuccess ? (
        <ViewState query={table} loadError={t('Could not load the table')} loadingText={t('Loading the table')} />
      ) : !orderId ? (
        <p className="table-state muted" data-testid="no-order">{t('No open order to pay')}</p>
      ) : !o ? (
        <ViewState query={order} loadError={t('Could not load the order')} loadingText={t('Loading the order')} />
      ) : (
        <>
          <section className="w-card">
            <div className="w-card-head"><h2 dir="ltr">#{o.order_no}</h2></div>
            <ul className="cart-lines">
              {(o.items ?? []).filter((i) => i.status !== 'voided').map((i) => (
                <li key={i.id}>
                  <span className="grow" dir="auto">{i.quantity} × {i.name}</span>
                  <span dir="ltr">{money(i.line_total)}</span>
                </li>
              ))}
            </ul>
            <dl className="w-facts totals">
              <div><dt>{t('Total')}</dt><dd dir="ltr">{money(o.total)}</dd></div>
              <div><dt>{t('Paid')}</dt><dd dir="ltr">{money(o.paid_amount)}</dd></div>
              <div className="grand"><dt>{t('Due')}</dt><dd dir="ltr" data-testid="due">{money(due)}</dd></div>
            </dl>
          </section>
          {plan ? (
            <section className="w-card" data-testid="payment-plan">
              <h3>{t('Payment in progress')}</h3>
              <ul className="cart-lines">
                {plan.map((l) => (
                  <li key={l.key}>
                    <span className="grow">{methodLabel(l.method)} <span dir="ltr">{money(l.amount)}</span></span>
                    <span className="muted">{l.answer ? t('taken') : t('not taken yet')}</span>
                  </li>
                ))}
              </ul>
              <button type="button" className="btn btn-block" disabled={pay.busy} onClick={() => setPlan(null)}>{t('Start over')}</button>
            </section>
          ) : (
          <section className="w-card">
            <div className="w-chips" role="group" aria-label={t('Payment')}>
              <button type="button" className={`w-chip${split ? '' : ' on'}`} aria-pressed={!split} onClick={() => setSplit(false)}>
                {t('One method')}
              </button>
              <button type="button" className={`w-chip${split ? ' on' : ''}`} aria-pressed={split} onClick={() => setSplit(true)}>
                {t('Split over two')}
              </button>
            </div>
            {!split ? (
              <>
                {methodSelect(method, setMethod, t('Method'), 'method')}
                <label className="field">
                  <span className="field-label">{t('Amount')}</span>
                  <input name="amount" inputMode="decimal" dir="ltr" placeholder={due} value={amount}
                    onChange={(e) => setAmount(e.target.value)} />
                </label>
                {method === 'cash' && (
                  <>
                    <label className="field">
                      <span className="field-label">{t('Amount tendered')}</span>
                      <input name="amount_tendered" inputMode="decimal" dir="ltr" value={tendered}
                        onChange={(e) => setTendered(e.target.value)} />
                    </label>
                    {quick(setTendered)}
                  </>
                )}
                {method !== 'cash' && quick(setAmount)}
              </>
            ) : (
              <>
                {methodSelect(first.method, (m) => setFirst({ ...first, method: m }), t('First method'), 'first_method')}
                <label className="field">
                  <span className="field-label">{t('First amount')}</span>
                  <input name="first_amount" inputMode="decimal" dir="ltr" value={first.amount}
                    onChange={(e) => setFirst({ ...first, amount: e.target.value })} />
                </label>
                {quick((v) => setFirst({ ...first, amount: v }))}
                {methodSelect(secondMethod, setSecondMethod, t('Second method'), 'second_method')}
                <p>{t('Second amount')}: <strong dir="ltr" data-testid="second-amount">{money(secondAmount(due, first.amount))}</strong></p>
              </>
            )}
          </section>
          )}
        </>
      )}
      {o && orderId && (
        <button type="button" className="btn btn-primary btn-block" disabled={pay.busy || Number(due) <= 0}
          onClick={submit}>
          {pay.busy ? t('Working...') : plan ? t('Try again') : t('Take Payment')}
        </button>
      )}
    </WaiterFrame>
  );
}
