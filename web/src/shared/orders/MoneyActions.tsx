// The order view's money actions: Discount, Collect Payment, Void per line and Refund per payment, each
// shown only when the user's code and the order's state allow it.
import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useCan } from '../../auth/session';
import { ConfirmDialog, FormDialog } from '../../components/Dialogs';
import { money } from '../../format';
import { toast } from '../../ui/toast';
import { amountDue, cents, orderApi, positive, quickAmounts, type Order, type OrderItem, type Payment } from './api';
import { t } from './i18n';

function useRefresh() {
  const qc = useQueryClient();
  return () => qc.invalidateQueries({ predicate: (q) => ['order', 'orders', 'pos-cashier'].includes(String(q.queryKey[0])) });
}

// Percent or amount and a value above 0; the caller sends it in its own form.
export function DiscountDialog({ open, onClose, onApply }:
  { open: boolean; onClose: () => void; onApply: (percent: boolean, value: number) => Promise<unknown> }) {
  const [kind, setKind] = useState<'percent' | 'amount'>('percent');
  const [value, setValue] = useState('');
  return (
    <FormDialog open={open} title={t('Apply Discount')} submitLabel={t('Apply Discount')} onClose={onClose}
      onSubmit={async () => {
        if (!positive(value)) throw new Error(t('Enter a discount value'));
        await onApply(kind === 'percent', cents(value));
        toast.success(t('Discount applied'));
      }}>
      <label className="field">
        <span className="field-label">{t('Discount type')}</span>
        <select name="discount_type" value={kind} onChange={(e) => setKind(e.target.value as 'percent' | 'amount')}>
          <option value="percent">{t('Percent')}</option>
          <option value="amount">{t('Amount')}</option>
        </select>
      </label>
      <label className="field">
        <span className="field-label">{t('Value')}</span>
        <input name="value" inputMode="decimal" dir="ltr" value={value} onChange={(e) => setValue(e.target.value)} />
      </label>
    </FormDialog>
  );
}

function CollectDialog({ order, open, onClose }: { order: Order; open: boolean; onClose: () => void }) {
  const due = amountDue(order);
  const [method, setMethod] = useState('cash');
  const [amount, setAmount] = useState(due);
  const [tendered, setTendered] = useState('');
  const refresh = useRefresh();
  return (
    <FormDialog open={open} title={t('Collect Payment')} submitLabel={t('Collect Payment')} onClose={onClose}
      onSubmit={async () => {
        if (!positive(amount)) throw new Error(t('Enter an amount'));
        const sendTender = method === 'cash' && tendered.trim() !== '';
        const r = await orderApi.pay(order.id, { method, amount, ...(sendTender ? { amount_tendered: tendered } : {}) });
        await refresh();
        toast.success(`${t('Payment recorded')} · ${t('Change')} ${money(r.change_due)}`);
      }}>
      <label className="field">
        <span className="field-label">{t('Method')}</span>
        <select name="method" value={method} onChange={(e) => setMethod(e.target.value)}>
          <option value="cash">{t('Cash')}</option>
          <option value="card">{t('Card')}</option>
          <option value="house_account">{t('House account')}</option>
        </select>
      </label>
      <label className="field">
        <span className="field-label">{t('Amount')}</span>
        <input name="amount" inputMode="decimal" dir="ltr" value={amount} onChange={(e) => setAmount(e.target.value)} />
      </label>
      <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap', marginBlockEnd: 14 }}>
        {quickAmounts(due).map((q) => (
          <button key={q} type="button" className="btn btn-small" onClick={() => setAmount(q)}>{money(q)}</button>
        ))}
      </div>
      {method === 'cash' && (
        <label className="field">
          <span className="field-label">{t('Amount tendered')}</span>
          <input name="amount_tendered" inputMode="decimal" dir="ltr" value={tendered}
            onChange={(e) => setTendered(e.target.value)} />
        </label>
      )}
    </FormDialog>
  );
}

// Buttons for the order's header.
export function OrderMoneyActions({ order }: { order: Order }) {
  const can = useCan();
  const refresh = useRefresh();
  const [open, setOpen] = useState<'' | 'discount' | 'collect'>('');
  const due = amountDue(order);
  return (
    <>
      {can('discount.apply') && (
        <button type="button" className="btn" onClick={() => setOpen('discount')}>{t('Discount')}</button>
      )}
      {can('payment.collect') && positive(due) && (
        <button type="button" className="btn btn-primary" onClick={() => setOpen('collect')}>{t('Collect Payment')}</button>
      )}
      {/* Mounted when opened, so each opening starts from the order as it stands. */}
      {open === 'discount' && (
        <DiscountDialog open onClose={() => setOpen('')}
          onApply={(percent, value) => orderApi.discount(order.id, { discount_type: percent ? 'percent' : 'amount', value })
            .then(refresh)} />
      )}
      {open === 'collect' && <CollectDialog order={order} open onClose={() => setOpen('')} />}
    </>
  );
}

export function VoidItemButton({ order, item }: { order: Order; item: OrderItem }) {
  const can = useCan();
  const [open, setOpen] = useState(false);
  const refresh = useRefresh();
  if (!can('order.void') || order.status === 'completed' || item.status === 'voided') return null;
  return (
    <>
      <button type="button" className="btn btn-small" onClick={() => setOpen(true)}>{t('Void')}</button>
      <ConfirmDialog open={open} title={t('Void item')} message={t('Void this item?')} confirmLabel={t('Void')} danger
        onClose={() => setOpen(false)}
        onConfirm={async () => {
          await orderApi.voidItem(order.id, item.id);
          await refresh();
          toast.success(t('Item voided'));
        }} />
    </>
  );
}

export function RefundPaymentButton({ order, payment }: { order: Order; payment: Payment }) {
  const can = useCan();
  const [open, setOpen] = useState(false);
  const refresh = useRefresh();
  if (!can('payments.refund') || payment.status !== 'completed') return null;
  return (
    <>
      <button type="button" className="btn btn-small" onClick={() => setOpen(true)}>{t('Refund')}</button>
      <ConfirmDialog open={open} title={t('Refund payment')} confirmLabel={t('Refund')} danger
        message={`${t('Refund the whole payment of')} ${money(payment.amount)}?`}
        onClose={() => setOpen(false)}
        onConfirm={async () => {
          await orderApi.refund(order.id, payment.id, payment.amount, 'Refund requested');
          await refresh();
          toast.success(t('Refund recorded'));
        }} />
    </>
  );
}
