import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { FormDialog } from '../../components/Dialogs';
import { Field } from '../../components/Panels';
import { toast } from '../../ui/toast';
import { customerKeys, customersApi, SEGMENTS, type Customer } from './api';
import { segmentLabel } from './labels';
import { editBody, emptyForm, formOf, newBody, type CustomerForm } from './form';
import { t } from './i18n';

// "New Customer" on the list and Edit on the profile. An edit sends the loaded record back whole.
export function CustomerDialog({ customer, onClose, onSaved }: {
  customer: Customer | null;
  onClose: () => void;
  onSaved?: (c: Customer) => void;
}) {
  const qc = useQueryClient();
  const [form, setForm] = useState<CustomerForm>(() => (customer ? formOf(customer) : emptyForm));
  const text = (key: Exclude<keyof CustomerForm, 'segment'>) => ({
    name: key,
    value: form[key],
    dir: 'auto' as const,
    onChange: (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value })),
  });

  const submit = async () => {
    let saved: Customer;
    if (customer) {
      const checked = editBody(customer, form);
      if ('error' in checked) throw new Error(t(checked.error));
      saved = await customersApi.update(customer.id, checked.body);
    } else {
      const checked = newBody(form);
      if ('error' in checked) throw new Error(t(checked.error));
      saved = await customersApi.create(checked.body);
    }
    await qc.invalidateQueries({ queryKey: customerKeys.all });
    toast.success(customer ? t('Customer saved') : t('Customer created'));
    onSaved?.(saved);
  };

  return (
    <FormDialog open title={customer ? t('Edit Customer') : t('New Customer')} onClose={onClose} onSubmit={submit}>
      <Field label={t('Name')}><input {...text('name')} required autoFocus /></Field>
      <div className="form-grid">
        <Field label={t('E-mail')}><input {...text('email')} type="email" dir="ltr" /></Field>
        <Field label={t('Phone')}><input {...text('phone')} type="tel" dir="ltr" /></Field>
      </div>
      <Field label={t('Segment')}>
        <select name="segment" value={form.segment} onChange={(e) => setForm((f) => ({ ...f, segment: e.target.value }))}>
          {SEGMENTS.map((s) => <option key={s} value={s}>{segmentLabel(s)}</option>)}
        </select>
      </Field>
      <Field label={t('Notes')}><textarea {...text('notes')} rows={3} /></Field>
    </FormDialog>
  );
}
