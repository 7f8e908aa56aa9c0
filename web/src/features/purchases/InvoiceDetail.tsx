import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Link, useParams } from 'react-router-dom';
import { ApiError } from '../../api/client';
import { errorText } from '../../api/errors';
import { DataTable, type Column } from '../../components/DataTable';
import { ConfirmDialog, FormDialog } from '../../components/Dialogs';
import { ListView } from '../../components/ListPage';
import { Field } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import { useSubmit } from '../../components/submit';
import { dateOnly, money, number, unitMoney } from '../../format';
import type { PageProps } from '../../pages';
import { t as translate } from '../../i18n';
import { toast } from '../../ui/toast';
import { amendBody, type AmendForm } from './accounts';
import { purchaseKeys, purchasesApi, refreshAccounts, type InvoiceLine, type SupplierPayment } from './api';
import { paymentColumns } from '../../shared/purchasing/columns';
import { t } from './i18n';
import { Detail, DetailHead } from '../../shared/purchasing/detail';
import { ViewState } from '../../components/ViewState';
import '../../shared/purchasing/purchasing.css';

// A refused post that offers the override: a 409, or any code that names a conflict.
export function offersOverride(e: unknown): boolean {
  return e instanceof ApiError && (e.status === 409 || e.code.includes('conflict'));
}

const emptyAmend: AmendForm = { kind: 'amendment', reason: '', amount_delta: '', before: '', after: '' };

function AmendDialog({ invoiceId, onClose, onDone }: { invoiceId: string; onClose: () => void; onDone: () => Promise<void> }) {
  const [form, setForm] = useState<AmendForm>(emptyAmend);
  const set = (key: keyof AmendForm) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value }));
  const submit = async () => {
    const checked = amendBody(form);
    if ('error' in checked) throw new Error(t(checked.error));
    await purchasesApi.amendInvoice(invoiceId, checked.body);
    await onDone();
    toast.success(t('Amendment recorded'));
  };
  return (
    <FormDialog open title={t('Amend Invoice')} onClose={onClose} onSubmit={submit} submitLabel={t('Record amendment')}>
      <Field label={t('Kind')}>
        <select name="kind" value={form.kind} onChange={set('kind')}>
          <option value="amendment">{t('Adjustment')}</option>
          <option value="credit_note">{t('Credit Note')}</option>
        </select>
      </Field>
      <Field label={t('Reason')}><input name="reason" dir="auto" value={form.reason} onChange={set('reason')} /></Field>
      <Field label={t('Amount change')}>
        <input name="amount_delta" inputMode="decimal" dir="ltr" value={form.amount_delta} onChange={set('amount_delta')} />
      </Field>
      <Field label={t('Before')}><textarea name="before" dir="auto" rows={2} value={form.before} onChange={set('before')} /></Field>
      <Field label={t('After')}><textarea name="after" dir="auto" rows={2} value={form.after} onChange={set('after')} /></Field>
    </FormDialog>
  );
}

// One invoice: header, lines, totals and the supplier's payments; Post for a draft (a refused match
// offers the override) and Amend for a posted or partly paid invoice.
export default function InvoiceDetail({ page }: PageProps) {
  const { id = '' } = useParams();
  const qc = useQueryClient();
  const [override, setOverride] = useState<string | null>(null);
  const [amending, setAmending] = useState(false);
  const query = useQuery({ queryKey: purchaseKeys.invoice(id), queryFn: () => purchasesApi.invoice(id) });
  const supplierId = query.data?.supplier_id ?? '';
  const payments = useQuery({
    queryKey: [...purchaseKeys.payments(), { supplier_id: supplierId, per_page: 25 }],
    queryFn: () => purchasesApi.payments({ supplier_id: supplierId, per_page: 25 }),
    enabled: supplierId !== '',
  });

  const refresh = async () => {
    await refreshAccounts(qc);
  };
  const post = async (withOverride: boolean) => {
    await purchasesApi.postInvoice(id, withOverride);
    await refresh();
    toast.success(t('Invoice posted'));
  };
  const postOnce = useSubmit(async () => {
    try {
      await post(false);
    } catch (e) {
      // A refused post does not toast: the dialog shows the server's reason and offers the override.
      if (offersOverride(e)) {
        setOverride(errorText(e));
        await refresh();
      } else {
        toast.error(errorText(e));
      }
    }
  });

  if (query.isPending || query.isError) {
    return <ViewState query={query} title={translate(page.title)} loadError={t('Could not load the invoice')} />;
  }
  const inv = query.data;
  const lineColumns: Column<InvoiceLine>[] = [
    { key: 'description', header: t('Description'), render: (l) => <span dir="auto">{l.description}</span> },
    { key: 'quantity', header: t('Quantity'), align: 'end', render: (l) => number(l.quantity, 4) },
    { key: 'price', header: t('Unit price'), align: 'end', render: (l) => unitMoney(l.unit_price) },
    { key: 'discount', header: t('Discount'), align: 'end', render: (l) => money(l.discount) },
    { key: 'tax', header: t('Tax %'), align: 'end', render: (l) => number(l.tax_pct, 3) },
    { key: 'total', header: t('Line total'), align: 'end', render: (l) => money(l.line_total) },
  ];
  const postable = inv.status === 'draft' || inv.status === 'pending_approval';
  const amendable = inv.status === 'posted' || inv.status === 'partially_paid';

  return (
    <div className="page">
      <DetailHead back="/purchases/invoices" backText={t('Back to Invoices')} title={inv.internal_no} titleDir="ltr"
        titleTestId="invoice-number" subtitle={translate(page.title)}>
        <span data-testid="invoice-status"><StatusBadge status={inv.status} /></span>
        {postable && (
          <button type="button" className="btn btn-primary" disabled={postOnce.busy} aria-busy={postOnce.busy}
            onClick={() => void postOnce.run()}>
            {postOnce.busy ? t('Working...') : t('Post')}
          </button>
        )}
        {amendable && <button type="button" className="btn" onClick={() => setAmending(true)}>{t('Amend')}</button>}
      </DetailHead>
      <section className="card">
        <dl className="pur-details">
          <Detail label={t('Supplier')}><Link to={`/suppliers/${inv.supplier_id}`} dir="auto">{inv.supplier_name ?? '—'}</Link></Detail>
          <Detail label={t('Kind')}>{inv.kind === 'cash' ? t('Cash') : inv.kind === 'credit' ? t('Credit') : inv.kind}</Detail>
          <Detail label={t('Issue date')}>{dateOnly(inv.issue_date)}</Detail>
          <Detail label={t('Due date')}>{dateOnly(inv.due_date)}</Detail>
          <Detail label={t("Supplier's invoice no.")}>{inv.supplier_inv_no}</Detail>
          <Detail label={t('Match status')} testId="match-status">
            {inv.match_status && <StatusBadge status={inv.match_status} />}
          </Detail>
          <Detail label={t('Purchase order')}>{inv.po_id ? <Link to={`/purchases/${inv.po_id}`}>{inv.po_number}</Link> : '—'}</Detail>
          <Detail label={t('Receipt')} dir="ltr">{inv.receipt_id}</Detail>
          <Detail label={t('Notes')}>{inv.notes}</Detail>
        </dl>
      </section>
      <section className="card">
        <div className="card-head"><h2>{t('Lines')}</h2></div>
        <DataTable columns={lineColumns} rows={inv.lines ?? []} rowKey={(l) => l.id} emptyText={t('No lines')} />
        <dl className="pur-totals" data-testid="invoice-totals">
          <dt>{t('Subtotal')}</dt><dd>{money(inv.subtotal)}</dd>
          <dt>{t('Tax')}</dt><dd>{money(inv.tax_total)}</dd>
          <dt>{t('Charges')}</dt><dd>{money(inv.charges)}</dd>
          <dt className="pur-grand">{t('Total')}</dt><dd className="pur-grand" data-testid="invoice-total">{money(inv.total)}</dd>
          <dt>{t('Paid')}</dt><dd data-testid="invoice-paid">{money(inv.paid_amount)}</dd>
          <dt className="pur-grand">{t('Remaining')}</dt><dd className="pur-grand" data-testid="invoice-remaining">{money(inv.remaining)}</dd>
        </dl>
      </section>
      <section className="card">
        <div className="card-head"><h2>{t("Supplier's payments")}</h2></div>
        <ListView<SupplierPayment> query={payments} loadError={t('Could not load payments')} emptyText={t('No payments yet')}
          columns={paymentColumns()} rowKey={(p) => p.id} />
      </section>
      <ConfirmDialog open={override !== null} title={t('Three-way match')} onClose={() => setOverride(null)}
        message={<p dir="auto" data-testid="override-message">{override}</p>} confirmLabel={t('Post with override')}
        onConfirm={() => post(true)} />
      {amending && <AmendDialog invoiceId={id} onClose={() => setAmending(false)} onDone={refresh} />}
    </div>
  );
}
