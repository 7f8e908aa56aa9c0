import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate } from 'react-router-dom';
import { errorText } from '../../api/errors';
import { Field } from '../../components/Panels';
import { useSubmit } from '../../components/submit';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { t as translate } from '../../i18n';
import { purchaseKeys, purchasesApi, type IngredientChoice } from './api';
import { t } from './i18n';
import { emptyLine, lineEstimate, orderBody, orderEstimate, type HeaderForm, type LineForm } from './lines';
import { DetailHead } from '../../shared/purchasing/detail';
import { allOf, ViewState } from '../../components/ViewState';
import { EstimateTotals, IngredientCell, LineInput, LinesHead, LineTotal, RemoveLine, SupplierSelect } from './LineEditor';
import '../../shared/purchasing/purchasing.css';

function today(): string {
  const d = new Date();
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// A new purchase order: header, lines with their totals and an estimate; saved as a draft.
export default function PurchaseNew({ page }: PageProps) {
  const navigate = useNavigate();
  const qc = useQueryClient();
  // Every supplier and every ingredient, not only the first page of each.
  const suppliers = useQuery({ queryKey: purchaseKeys.suppliers(), queryFn: () => purchasesApi.supplierChoices() });
  const stock = useQuery({ queryKey: purchaseKeys.stock(), queryFn: () => purchasesApi.stockChoices() });
  const [header, setHeader] = useState<HeaderForm>({
    supplier_id: '', location_id: '', order_date: today(), expected_date: '', payment_terms: '', notes: '',
  });
  const [lines, setLines] = useState<LineForm[]>([{ ...emptyLine }]);
  const ingredients = stock.data?.ingredients ?? [];
  const byId = new Map<string, IngredientChoice>(ingredients.map((i) => [i.id, i]));

  const setHead = (key: keyof HeaderForm) => (e: { target: { value: string } }) =>
    setHeader((h) => ({ ...h, [key]: e.target.value }));
  const setLine = (index: number, change: Partial<LineForm>) =>
    setLines((ls) => ls.map((l, i) => (i === index ? { ...l, ...change } : l)));
  // Choosing an ingredient fills its unit and its average cost where they are still empty.
  const chooseIngredient = (index: number, id: string) => {
    const ing = byId.get(id);
    const line = lines[index]!;
    setLine(index, {
      ingredient_id: id,
      unit: line.unit || ing?.unit || '',
      unit_cost: line.unit_cost || (ing ? String(Number(ing.avg_cost)) : ''),
    });
  };

  const save = useSubmit(async () => {
    const checked = orderBody(header, lines);
    if ('error' in checked) {
      toast.error(t(checked.error));
      return;
    }
    try {
      const po = await purchasesApi.create(checked.body);
      await qc.invalidateQueries({ queryKey: purchaseKeys.all });
      toast.success(`${t('Purchase order')} ${po.po_number} ${t('created')}`);
      navigate(`/purchases/${po.id}`);
    } catch (e) {
      toast.error(errorText(e));
    }
  });

  if (suppliers.isError || stock.isError) {
    return (
      <ViewState query={allOf(suppliers, stock)} title={translate(page.title)}
        loadError={suppliers.isError ? t('Could not load suppliers') : t('Could not load ingredients and locations')} />
    );
  }
  const estimate = orderEstimate(lines);
  return (
    <div className="page">
      <DetailHead back="/purchases" backText={t('Back to Purchase Orders')} title={translate(page.title)} />
      <form className="pur-stack" noValidate onSubmit={(e) => { e.preventDefault(); void save.run(); }}>
        <section className="card">
          <div className="pur-form-grid">
            <Field label={t('Supplier')}>
              <SupplierSelect name="supplier_id" value={header.supplier_id} emptyLabel={t('Choose a supplier')}
                onChange={(id) => setHeader((h) => ({ ...h, supplier_id: id }))} />
            </Field>
            <Field label={t('Receiving location')}>
              <select name="location_id" value={header.location_id} onChange={setHead('location_id')} disabled={stock.isPending}>
                <option value="">{t('Choose a receiving location')}</option>
                {(stock.data?.locations ?? []).map((l) => <option key={l.id} value={l.id}>{l.name}</option>)}
              </select>
            </Field>
            <Field label={t('Order date')}>
              <input type="date" name="order_date" value={header.order_date} onChange={setHead('order_date')} />
            </Field>
            <Field label={t('Expected date')}>
              <input type="date" name="expected_date" value={header.expected_date} onChange={setHead('expected_date')} />
            </Field>
            <Field label={t('Payment terms')}>
              <input name="payment_terms" dir="auto" value={header.payment_terms} onChange={setHead('payment_terms')} />
            </Field>
          </div>
          <Field label={t('Notes')}>
            <textarea name="notes" dir="auto" rows={2} value={header.notes} onChange={setHead('notes')} />
          </Field>
        </section>
        <section className="card">
          <LinesHead onAdd={() => setLines((ls) => [...ls, { ...emptyLine }])} />
          <div className="table-wrap">
            <table className="table pur-lines">
              <thead>
                <tr>
                  <th>{t('Ingredient')}</th><th>{t('Quantity')}</th><th>{t('Unit')}</th><th>{t('Unit cost')}</th>
                  <th>{t('Tax %')}</th><th style={{ textAlign: 'end' }}>{t('Line total')}</th><th />
                </tr>
              </thead>
              <tbody>
                {lines.map((l, i) => (
                  <tr key={i} data-testid="po-line">
                    <IngredientCell value={l.ingredient_id} ingredients={ingredients} emptyLabel={t('Choose an ingredient')}
                      disabled={stock.isPending} onChange={(id) => chooseIngredient(i, id)} />
                    <LineInput label={t('Quantity')} decimal value={l.quantity} onChange={(v) => setLine(i, { quantity: v })} />
                    <LineInput label={t('Unit')} value={l.unit} onChange={(v) => setLine(i, { unit: v })} />
                    <LineInput label={t('Unit cost')} decimal value={l.unit_cost} onChange={(v) => setLine(i, { unit_cost: v })} />
                    <LineInput label={t('Tax %')} decimal value={l.tax_pct} onChange={(v) => setLine(i, { tax_pct: v })} />
                    <LineTotal value={lineEstimate(l)} />
                    <RemoveLine only={lines.length === 1} onRemove={() => setLines((ls) => ls.filter((_, j) => j !== i))} />
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <EstimateTotals estimate={estimate} totalLabel={t('Estimated total')} testId="estimate" />
        </section>
        <div className="pur-form-actions">
          <button type="button" className="btn" onClick={() => navigate('/purchases')}>{t('Cancel')}</button>
          <button type="submit" className="btn btn-primary" disabled={save.busy} aria-busy={save.busy}>
            {save.busy ? t('Working...') : t('Create Purchase Order')}
          </button>
        </div>
      </form>
    </div>
  );
}
