import { useState } from 'react';
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import type { ListPayload } from '../../api/client';
import { newIdempotencyKey } from '../../api/keys';
import { FormDialog } from '../../components/Dialogs';
import { ListPage, usePaging } from '../../components/ListPage';
import { Field } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import { dateOnly, money } from '../../format';
import type { PageProps } from '../../pages';
import { t as translate } from '../../i18n';
import { toast } from '../../ui/toast';
import { matches, paymentBody, unappliedOf, type PaymentForm } from './accounts';
import { purchaseKeys, purchasesApi, refreshAccounts, type SupplierPayment } from './api';
import { paymentColumns } from '../../shared/purchasing/columns';
import { paymentMethodLabel } from '../../i18n/labels';
import { t } from './i18n';
import { SupplierSelect } from './LineEditor';
import '../../shared/purchasing/purchasing.css';

const methods = ['bank', 'bank_transfer', 'cash', 'card', 'check'] as const;

function PaymentDialog({ onClose }: { onClose: () => void }) {
  const qc = useQueryClient();
  const [form, setForm] = useState<PaymentForm>({ supplier_id: '', method: 'bank', reference: '', amount: '' });
  const [apply, setApply] = useState<Record<string, string>>({});
  // Posted and partly paid invoices alike take a payment.
  const open = useQuery({
    queryKey: purchaseKeys.openInvoices(form.supplier_id),
    queryFn: () => purchasesApi.openInvoices(form.supplier_id),
    enabled: form.supplier_id !== '',
  });
  const set = (key: keyof PaymentForm) => (e: { target: { value: string } }) => {
    const value = e.target.value;
    setForm((f) => ({ ...f, [key]: value }));
  };

  const submit = async () => {
    const checked = paymentBody(form, apply);
    if ('error' in checked) throw new Error(t(checked.error));
    // A fresh key per submit; the dialog sends nothing more while this one runs.
    await purchasesApi.createPayment(checked.body, newIdempotencyKey());
    await refreshAccounts(qc);
    toast.success(t('Payment recorded'));
  };

  return (
    <FormDialog open wide title={t('New Payment')} onClose={onClose} onSubmit={submit} submitLabel={t('Record payment')}>
      <div className="pur-form-grid">
        <Field label={t('Supplier')}>
          <SupplierSelect name="supplier_id" value={form.supplier_id} emptyLabel={t('Choose a supplier')}
            onChange={(id) => { setForm((f) => ({ ...f, supplier_id: id })); setApply({}); }} />
        </Field>
        <Field label={t('Method')}>
          <select name="method" value={form.method} onChange={set('method')}>
            {methods.map((m) => <option key={m} value={m}>{paymentMethodLabel(m)}</option>)}
          </select>
        </Field>
        <Field label={t('Reference')}><input name="reference" dir="auto" value={form.reference} onChange={set('reference')} /></Field>
        <Field label={t('Amount')}>
          <input name="amount" inputMode="decimal" dir="ltr" value={form.amount} onChange={set('amount')} />
        </Field>
      </div>
      {form.supplier_id && (
        <>
          <div className="card-head"><h2>{t('Apply to invoices')}</h2></div>
          {open.isPending ? null : (open.data ?? []).length === 0 ? (
            <div className="table-state muted">{t('No open invoices')}</div>
          ) : (
            <div className="table-wrap">
              <table className="table pur-lines">
                <thead>
                  <tr>
                    <th>{t('Invoice no.')}</th><th>{t('Status')}</th><th>{t('Due date')}</th>
                    <th style={{ textAlign: 'end' }}>{t('Remaining')}</th><th>{t('Apply')}</th>
                  </tr>
                </thead>
                <tbody>
                  {(open.data ?? []).map((inv) => (
                    <tr key={inv.id} data-testid="apply-line">
                      <td dir="ltr">{inv.internal_no}</td>
                      <td><StatusBadge status={inv.status} /></td>
                      <td>{dateOnly(inv.due_date)}</td>
                      <td className="pur-num" style={{ textAlign: 'end' }}>{money(inv.remaining)}</td>
                      <td>
                        <input aria-label={`${t('Apply')} ${inv.internal_no}`} inputMode="decimal" dir="ltr"
                          value={apply[inv.id] ?? ''} onChange={(e) => setApply((a) => ({ ...a, [inv.id]: e.target.value }))} />
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
          <dl className="pur-totals">
            <dt className="pur-grand">{t('Unapplied')}</dt>
            <dd className="pur-grand" data-testid="unapplied">{money(unappliedOf(form.amount, apply))}</dd>
          </dl>
        </>
      )}
    </FormDialog>
  );
}

// The supplier payments with a supplier filter, 25 a page; the search narrows the page shown.
export default function SupplierPayments({ page }: PageProps) {
  const [supplier, setSupplier] = useState('');
  const [q, setQ] = useState('');
  const [creating, setCreating] = useState(false);
  const paging = usePaging();
  const filters = { supplier_id: supplier, q: q.trim() };
  const query = useQuery({
    queryKey: [...purchaseKeys.payments(), 'list', filters, paging.params],
    queryFn: () => purchasesApi.payments({ ...filters, ...paging.params }),
    placeholderData: keepPreviousData,
    select: (p: ListPayload<SupplierPayment>) => ({
      ...p,
      data: p.data.filter((r) => matches(filters.q, r.supplier_name, r.reference, r.method)),
    }),
  });
  const columns = paymentColumns([
    { key: 'supplier', header: t('Supplier'), render: (p) => <span dir="auto">{p.supplier_name ?? '—'}</span> },
    { key: 'status', header: t('Status'), render: (p) => <StatusBadge status={p.status} /> },
  ]);
  return (
    <>
      <ListPage<SupplierPayment> title={translate(page.title)} query={query} paging={paging}
        loadError={t('Could not load payments')} emptyText={t('No payments yet')} columns={columns} rowKey={(p) => p.id}
        actions={<button type="button" className="btn btn-primary" onClick={() => setCreating(true)}>{t('New Payment')}</button>}
        toolbar={
          <>
            <input type="search" className="pur-search" value={q} dir="auto" placeholder={t('Search payments')}
              aria-label={t('Search payments')} onChange={(e) => setQ(e.target.value)} />
            <SupplierSelect className="pur-select" value={supplier} emptyLabel={t('All suppliers')}
              onChange={(id) => { setSupplier(id); paging.reset(); }} />
          </>
        } />
      {creating && <PaymentDialog onClose={() => setCreating(false)} />}
    </>
  );
}
