import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { FormDialog } from '../../components/Dialogs';
import { Field } from '../../components/Panels';
import { money } from '../../format';
import { toast } from '../../ui/toast';
import { emptyInvoiceLine, invoiceBody, invoiceEstimate, invoiceLineTotal, type InvoiceHead, type InvoiceLineForm } from './accounts';
import { purchaseKeys, purchasesApi, type SupplierInvoice } from './api';
import { t } from './i18n';
import { EstimateTotals, IngredientCell, LineInput, LinesHead, LineTotal, RemoveLine, SupplierSelect } from './LineEditor';

export function today(): string {
  const d = new Date();
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// A new draft invoice: the supplier and, for the three-way match, one of its received orders; the
// lines with their totals and the estimate.
export function InvoiceDialog({ onClose, onCreated }: { onClose: () => void; onCreated: (inv: SupplierInvoice) => void }) {
  const qc = useQueryClient();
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
    setHead((h) => ({ ...h, [key]: e.target.value }));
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
          <SupplierSelect name="supplier_id" value={head.supplier_id} emptyLabel={t('Choose a supplier')}
            onChange={(id) => setHead((h) => ({ ...h, supplier_id: id, po_id: '' }))} />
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
      <LinesHead onAdd={() => setLines((ls) => [...ls, { ...emptyInvoiceLine }])} />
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
                <IngredientCell value={l.ingredient_id} ingredients={ingredients} emptyLabel={t('No ingredient')}
                  disabled={stock.isPending} onChange={(id) => chooseIngredient(i, id)} />
                <LineInput label={t('Description')} value={l.description} onChange={(v) => setLine(i, { description: v })} />
                <LineInput label={t('Quantity')} decimal value={l.quantity} onChange={(v) => setLine(i, { quantity: v })} />
                <LineInput label={t('Unit price')} decimal value={l.unit_price} onChange={(v) => setLine(i, { unit_price: v })} />
                <LineInput label={t('Discount')} decimal value={l.discount} onChange={(v) => setLine(i, { discount: v })} />
                <LineInput label={t('Tax %')} decimal value={l.tax_pct} onChange={(v) => setLine(i, { tax_pct: v })} />
                <LineTotal value={invoiceLineTotal(l)} />
                <RemoveLine only={lines.length === 1} onRemove={() => setLines((ls) => ls.filter((_, j) => j !== i))} />
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <EstimateTotals estimate={estimate} totalLabel={t('Total')} testId="invoice-estimate" />
    </FormDialog>
  );
}
