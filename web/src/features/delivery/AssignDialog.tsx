import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { FormDialog } from '../../components/Dialogs';
import { Field } from '../../components/Panels';
import { money } from '../../format';
import { toast } from '../../ui/toast';
import { deliveryApi, deliveryKeys } from './api';
import { t } from './i18n';
import { assignBody, assignComplete, emptyAssign, localInput, type AssignForm } from './logic';

// "Assign Driver": a ready delivery order, a driver and the address; choosing the order fills the rest
// from it.
export function AssignDialog({ drivers, onClose }: { drivers: { user_id: string; name: string }[]; onClose: () => void }) {
  const qc = useQueryClient();
  const orders = useQuery({ queryKey: deliveryKeys.readyOrders(), queryFn: deliveryApi.readyOrders });
  const [form, setForm] = useState<AssignForm>(emptyAssign);
  const set = (key: keyof AssignForm) => (e: { target: { value: string } }) =>
    setForm((f) => ({ ...f, [key]: e.target.value }));

  const choose = (id: string) => {
    const o = (orders.data ?? []).find((x) => x.id === id);
    setForm((f) => ({
      ...f,
      order_id: id,
      address: o?.delivery_address ?? '',
      phone: o?.customer_phone ?? '',
      eta: localInput(o?.delivery_eta),
      notes: o?.delivery_notes ?? '',
    }));
  };

  const submit = async () => {
    await deliveryApi.assign(assignBody(form));
    await qc.invalidateQueries({ queryKey: deliveryKeys.all });
    toast.success(t('Driver assigned'));
  };

  const list = orders.data ?? [];
  return (
    <FormDialog open title={t('Assign Driver')} onClose={onClose} onSubmit={submit} incomplete={!assignComplete(form)}>
      <Field label={t('Order')}>
        <select name="order_id" value={form.order_id} onChange={(e) => choose(e.target.value)} required>
          <option value="">{list.length === 0 && orders.isSuccess ? t('No ready delivery orders') : t('Choose an order')}</option>
          {list.map((o) => (
            <option key={o.id} value={o.id}>{`${o.order_no} · ${o.customer_name || t('Customer')} · ${money(o.total)}`}</option>
          ))}
        </select>
      </Field>
      <Field label={t('Driver')}>
        <select name="driver_id" value={form.driver_id} onChange={set('driver_id')} required>
          <option value="">{drivers.length === 0 ? t('No drivers: give an employee a job title with "driver"') : t('Choose a driver')}</option>
          {drivers.map((d) => <option key={d.user_id} value={d.user_id}>{d.name}</option>)}
        </select>
      </Field>
      <Field label={t('Address')}><input name="address" value={form.address} onChange={set('address')} dir="auto" required /></Field>
      <div className="form-grid">
        <Field label={t('Phone')}><input name="phone" type="tel" value={form.phone} onChange={set('phone')} dir="ltr" /></Field>
        <Field label={t('ETA')}><input name="eta" type="datetime-local" value={form.eta} onChange={set('eta')} /></Field>
      </div>
      <Field label={t('Notes')}><textarea name="notes" value={form.notes} onChange={set('notes')} rows={2} dir="auto" /></Field>
    </FormDialog>
  );
}
