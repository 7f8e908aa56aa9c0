import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { FormDialog } from '../../components/Dialogs';
import { Field } from '../../components/Panels';
import { money } from '../../format';
import { toast } from '../../ui/toast';
import { emptyInvoiceLine, invoiceBody, invoiceEstimate, invoiceLineTotal, type InvoiceHead, type InvoiceLineForm } from './accounts';
import { purchaseKeys, purchasesApi, type SupplierInvoice } from './api';
import { t } from './i18n';

export function today(): string {
  const d = new Date();
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// A new draft invoice: the supplier and, for the three-way match, one of its received orders; the
// lines with their totals and the estimate.
export function InvoiceDialog({ onClose, onCreated }: { onClose: () => void; onCreated: (inv: SupplierInvoice) => void }) {
  const qc = useQueryClient();
  const suppliers = useQuery({ queryKey: purchaseKeys.suppliers(), queryFn: () => purchasesApi.supplierChoices() });
  const stock = useQuery({ queryKey: purchaseKeys.stock(), queryFn: () => purchasesApi.stockChoices() });
  const [head, setHead] = useState<InvoiceHead>({
    supplier_id: '', po_id: '', supplier_inv_no: '', kind: 'credit', issue_date: today(), due_date: '', notes: '',
  });
  const orders = useQuery({
    queryKey: purchaseKeys.receivedOrders(head.supplier_id),
    queryFn: () => purchasesApi.receivedOrders(head.supplier_id),
    enabled: head.supplier_id !== '',
  });
  const [lines, setLines] = useState<InvoiceLineForm[]>([{ ...emptyInvoiceLine }]);
  const ingredients = stock.data?.ingredients ?? [];

  const set = (key: keyof InvoiceHead) => (e: { target: { value: string } }) =>
    setHead((h) => ({ ...h, [key]: e.target.value, ...(key === 'supplier_id' ? { po_id: '' } : {}) }));
  const setLine = (index: number, change: Partial<InvoiceLineForm>) =>
    setLines((ls) => ls.map((l, i) => (i === index ? { ...l, ...change } : l)));
  // Choosing an ingredient names the line after it while the description is still empty.
  const chooseIngredient = (index: number, id: string) => {
    const name = ingredients.find((i) => i.id === id)?.name ?? '';
    setLines((ls) => ls.map((l, i) => (i === index ? { ...l, ingredient_id: id, description: l.description || name } : l)));
  };

  const submit = async () => {
    const checked = invoiceBody(head, lines);
    if ('error' in checked) throw new Error(t(checked.error));
    const inv = await purchasesApi.createInvoice(checked.body);
    await qc.invalidateQueries({ queryKey: purchaseKeys.invoices() });
    toast.success(`${t('Invoice')} ${inv.internal_no} ${t('created')}`);
    onCreated(inv);
  };
  const estimate = invoiceEstimate(lines);

  return (
    <FormDialog open wide title={t('New Invoice')} onClose={onClose} onSubmit={submit} submitLabel={t('Create Invoice')}>
      <div className="pur-form-grid">
        <Field label={t('Supplier')}>
          <select name="supplier_id" value={head.supplier_id} onChange={set('supplier_id')} disabled={suppliers.isPending}>
            <option value="">{t('Choose a supplier')}</option>
            {(suppliers.data ?? []).map((s) => <option key={s.id} value={s.id}>{s.name}</option>)}
          </select>
        </Field>
        <Field label={t('Purchase order')}>
          <select name="po_id" value={head.po_id} onChange={set('po_id')} disabled={!head.supplier_id || orders.isPending}>
            <option value="">{t('No purchase order')}</option>
            {(orders.data ?? []).map((o) => <option key={o.id} value={o.id}>{o.po_number} · {money(o.total)}</option>)}
          </select>
        </Field>
        <Field label={t("Supplier's invoice no.")}>
          <input name="supplier_inv_no" dir="auto" value={head.supplier_inv_no} onChange={set('supplier_inv_no')} />
        </Field>
        <Field label={t('Kind')}>
          <select name="kind" value={head.kind} onChange={set('kind')}>
            <option value="credit">{t('Credit')}</option>
            <option value="cash">{t('Cash')}</option>
          </select>
        </Field>
        <Field label={t('Issue date')}>
          <input type="date" name="issue_date" value={head.issue_date} onChange={set('issue_date')} />
        </Field>
        <Field label={t('Due date')}>
          <input type="date" name="due_date" value={head.due_date} onChange={set('due_date')} />
        </Field>
      </div>
      <Field label={t('Notes')}>
        <textarea name="notes" dir="auto" rows={2} value={head.notes} onChange={set('notes')} />
      </Field>
      <div className="card-head">
        <h3>{t('Lines')}</h3>
        <button type="button" className="btn btn-small" onClick={() => setLines((ls) => [...ls, { ...emptyInvoiceLine }])}>
          {t('Add line')}
        </button>
      </div>
      <div className="table-wrap">
        <table className="table pur-lines">
          <thead>
            <tr>
              <th>{t('Ingredient')}</th><th>{t('Description')}</th><th>{t('Quantity')}</th><th>{t('Unit price')}</th>
              <th>{t('Discount')}</th><th>{t('Tax %')}</th><th style={{ textAlign: 'end' }}>{t('Line total')}</th><th />
            </tr>
          </thead>
          <tbody>
            {lines.map((l, i) => (
              <tr key={i} data-testid="invoice-line">
                <td>
                  <select aria-label={t('Ingredient')} value={l.ingredient_id} disabled={stock.isPending}
                    onChange={(e) => chooseIngredient(i, e.target.value)}>
                    <option value="">{t('No ingredient')}</option>
                    {ingredients.map((ing) => <option key={ing.id} value={ing.id}>{ing.name}</option>)}
                  </select>
                </td>
                <td><input aria-label={t('Description')} dir="auto" value={l.description}
                  onChange={(e) => setLine(i, { description: e.target.value })} /></td>
                <td><input aria-label={t('Quantity')} inputMode="decimal" dir="ltr" value={l.quantity}
                  onChange={(e) => setLine(i, { quantity: e.target.value })} /></td>
                <td><input aria-label={t('Unit price')} inputMode="decimal" dir="ltr" value={l.unit_price}
                  onChange={(e) => setLine(i, { unit_price: e.target.value })} /></td>
                <td><input aria-label={t('Discount')} inputMode="decimal" dir="ltr" value={l.discount}
                  onChange={(e) => setLine(i, { discount: e.target.value })} /></td>
                <td><input aria-label={t('Tax %')} inputMode="decimal" dir="ltr" value={l.tax_pct}
                  onChange={(e) => setLine(i, { tax_pct: e.target.value })} /></td>
                <td className="pur-num" style={{ textAlign: 'end' }}>{money(invoiceLineTotal(l))}</td>
                <td>
                  <button type="button" className="btn btn-small" aria-label={t('Remove line')} disabled={lines.length === 1}
                    onClick={() => setLines((ls) => ls.filter((_, j) => j !== i))}>×</button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <dl className="pur-totals">
        <dt>{t('Subtotal')}</dt><dd>{money(estimate.subtotal)}</dd>
        <dt>{t('Tax')}</dt><dd>{money(estimate.tax)}</dd>
        <dt className="pur-grand">{t('Total')}</dt><dd className="pur-grand" data-testid="invoice-estimate">{money(estimate.total)}</dd>
      </dl>
    </FormDialog>
  );
}
