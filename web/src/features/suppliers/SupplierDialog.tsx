import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { FormDialog } from '../../components/Dialogs';
import { Field } from '../../components/Panels';
import { toast } from '../../ui/toast';
import { suppliersApi, supplierKeys, type Supplier } from './api';
import { bodyOf, emptyForm, formOf, type SupplierForm } from './form';
import { t } from './i18n';

// The new and edit dialog of the list and the profile. An edit opens with every stored field, since
// saving replaces the whole supplier.
export function SupplierDialog({ supplier, onClose, onSaved }: {
  supplier: Supplier | null;
  onClose: () => void;
  onSaved?: (s: Supplier) => void;
}) {
  const qc = useQueryClient();
  const [form, setForm] = useState<SupplierForm>(() => (supplier ? formOf(supplier) : emptyForm));
  const set = <K extends keyof SupplierForm>(key: K) => (value: SupplierForm[K]) =>
    setForm((f) => ({ ...f, [key]: value }));
  const text = (key: Exclude<keyof SupplierForm, 'is_active'>) => ({
    name: key,
    value: form[key],
    dir: 'auto' as const,
    onChange: (e: { target: { value: string } }) => set(key)(e.target.value),
  });

  const submit = async () => {
    const checked = bodyOf(form);
    if ('error' in checked) throw new Error(t(checked.error));
    const saved = supplier
      ? await suppliersApi.update(supplier.id, checked.body)
      : await suppliersApi.create(checked.body);
    await qc.invalidateQueries({ queryKey: supplierKeys.all });
    toast.success(supplier ? t('Supplier saved') : t('Supplier created'));
    onSaved?.(saved);
  };

  return (
    <FormDialog open title={supplier ? t('Edit Supplier') : t('New Supplier')} onClose={onClose} onSubmit={submit}
      wide>
      <Field label={t('Name')}><input {...text('name')} required autoFocus /></Field>
      <div className="pur-form-grid">
        <Field label={t('Category')}><input {...text('category')} /></Field>
        <Field label={t('Contact')}><input {...text('contact_name')} /></Field>
        <Field label={t('E-mail')}><input {...text('email')} type="email" dir="ltr" /></Field>
        <Field label={t('Phone')}><input {...text('phone')} type="tel" dir="ltr" /></Field>
      </div>
      <Field label={t('Address')}><input {...text('address')} /></Field>
      <div className="pur-form-grid">
        <Field label={t('Lead days')}><input {...text('lead_days')} inputMode="numeric" dir="ltr" /></Field>
        <Field label={t('Rating')}><input {...text('rating')} inputMode="decimal" dir="ltr" /></Field>
      </div>
      <Field label={t('Notes')}><textarea {...text('notes')} rows={3} /></Field>
      <label className="pur-check">
        <input type="checkbox" name="is_active" checked={form.is_active}
          onChange={(e) => set('is_active')(e.target.checked)} />
        <span>{t('Active')}</span>
      </label>
    </FormDialog>
  );
}
