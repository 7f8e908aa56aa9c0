import { useState } from 'react';
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { Link } from 'react-router-dom';
import type { ListPayload } from '../../api/client';
import { newIdempotencyKey } from '../../api/keys';
import type { Column } from '../../components/DataTable';
import { FormDialog } from '../../components/Dialogs';
import { ListPage, usePaging } from '../../components/ListPage';
import { Field } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import { dateTime, money } from '../../format';
import type { PageProps } from '../../pages';
import { t as translate } from '../../i18n';
import { toast } from '../../ui/toast';
import { emptyReturnLine, matches, returnBody, returnLineTotal, returnTotal, type ReturnLineForm } from './accounts';
import { purchaseKeys, purchasesApi, refreshAccounts, type ReturnRow } from './api';
import { t } from './i18n';
import { IngredientCell, LineInput, LinesHead, LineTotal, RemoveLine, SupplierSelect } from './LineEditor';
import '../../shared/purchasing/purchasing.css';

function ReturnDialog({ onClose }: { onClose: () => void }) {
  const qc = useQueryClient();
  const stock = useQuery({ queryKey: purchaseKeys.stock(), queryFn: () => purchasesApi.stockChoices() });
  const [supplier, setSupplier] = useState('');
  const [invoice, setInvoice] = useState('');
  const [reason, setReason] = useState('');
  const [lines, setLines] = useState<ReturnLineForm[]>([{ ...emptyReturnLine }]);
  const invoices = useQuery({
    queryKey: purchaseKeys.supplierInvoices(supplier),
    queryFn: () => purchasesApi.supplierInvoices(supplier),
    enabled: supplier !== '',
  });
  const setLine = (index: number, change: Partial<ReturnLineForm>) =>
    setLines((ls) => ls.map((l, i) => (i === index ? { ...l, ...change } : l)));

  const submit = async () => {
    const checked = returnBody(supplier, invoice, reason, lines);
    if ('error' in checked) throw new Error(t(checked.error));
    await purchasesApi.createReturn(checked.body, newIdempotencyKey());
    await refreshAccounts(qc);
    toast.success(t('Return recorded'));
  };

  return (
    <FormDialog open wide title={t('New Return')} onClose={onClose} onSubmit={submit} submitLabel={t('Record return')}>
      <div className="pur-form-grid">
        <Field label={t('Supplier')}>
          <SupplierSelect name="supplier_id" value={supplier} emptyLabel={t('Choose a supplier')}
            onChange={(id) => { setSupplier(id); setInvoice(''); }} />
        </Field>
        <Field label={t('Invoice')}>
          <select name="invoice_id" value={invoice} disabled={!supplier || invoices.isPending}
            onChange={(e) => setInvoice(e.target.value)}>
            <option value="">{t('No invoice')}</option>
            {(invoices.data ?? []).map((i) => <option key={i.id} value={i.id}>{i.internal_no}</option>)}
          </select>
        </Field>
      </div>
      <Field label={t('Reason')}><input name="reason" dir="auto" value={reason} onChange={(e) => setReason(e.target.value)} /></Field>
      <LinesHead onAdd={() => setLines((ls) => [...ls, { ...emptyReturnLine }])} />
      <div className="table-wrap">
        <table className="table pur-lines">
          <thead>
            <tr>
              <th>{t('Ingredient')}</th><th>{t('Quantity')}</th><th>{t('Unit price')}</th>
              <th style={{ textAlign: 'end' }}>{t('Line total')}</th><th />
            </tr>
          </thead>
          <tbody>
            {lines.map((l, i) => (
              <tr key={i} data-testid="return-line">
                <IngredientCell value={l.ingredient_id} ingredients={stock.data?.ingredients ?? []} emptyLabel={t('No ingredient')}
                  disabled={stock.isPending} onChange={(id) => setLine(i, { ingredient_id: id })} />
                <LineInput label={t('Quantity')} decimal value={l.quantity} onChange={(v) => setLine(i, { quantity: v })} />
                <LineInput label={t('Unit price')} decimal value={l.unit_price} onChange={(v) => setLine(i, { unit_price: v })} />
                <LineTotal value={returnLineTotal(l)} />
                <RemoveLine only={lines.length === 1} onRemove={() => setLines((ls) => ls.filter((_, j) => j !== i))} />
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <dl className="pur-totals">
        <dt className="pur-grand">{t('Total')}</dt><dd className="pur-grand" data-testid="return-total">{money(returnTotal(lines))}</dd>
      </dl>
    </FormDialog>
  );
}

// The returns to suppliers, 25 a page; the search narrows the page shown.
export default function PurchaseReturns({ page }: PageProps) {
  const [q, setQ] = useState('');
  const [creating, setCreating] = useState(false);
  const paging = usePaging();
  const query = useQuery({
    queryKey: [...purchaseKeys.returns(), 'list', q.trim(), paging.params],
    queryFn: () => purchasesApi.returns({ q: q.trim(), ...paging.params }),
    placeholderData: keepPreviousData,
    select: (p: ListPayload<ReturnRow>) => ({ ...p, data: p.data.filter((r) => matches(q, r.supplier_name, r.reason)) }),
  });
  const columns: Column<ReturnRow>[] = [
    { key: 'created', header: t('Created'), render: (r) => dateTime(r.created_at) },
    { key: 'supplier', header: t('Supplier'), render: (r) => <Link to={`/suppliers/${r.supplier_id}`} dir="auto">{r.supplier_name ?? '—'}</Link> },
    { key: 'invoice', header: t('Invoice'), render: (r) => (r.invoice_id ? <Link to={`/purchases/invoices/${r.invoice_id}`}>{t('View')}</Link> : '—') },
    { key: 'reason', header: t('Reason'), render: (r) => <span dir="auto">{r.reason || '—'}</span> },
    { key: 'status', header: t('Status'), render: (r) => <StatusBadge status={r.status} /> },
    { key: 'total', header: t('Total'), align: 'end', render: (r) => money(r.total) },
  ];
  return (
    <>
      <ListPage<ReturnRow> title={translate(page.title)} query={query} paging={paging}
        loadError={t('Could not load returns')} emptyText={t('No returns yet')} columns={columns} rowKey={(r) => r.id}
        actions={<button type="button" className="btn btn-primary" onClick={() => setCreating(true)}>{t('New Return')}</button>}
        toolbar={
          <input type="search" className="pur-search" value={q} dir="auto" placeholder={t('Search returns')}
            aria-label={t('Search returns')} onChange={(e) => setQ(e.target.value)} />
        } />
      {creating && <ReturnDialog onClose={() => setCreating(false)} />}
    </>
  );
}
