import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate, useParams } from 'react-router-dom';
import { errorText } from '../../api/errors';
import { newIdempotencyKey } from '../../api/keys';
import { Field } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import { useSubmit } from '../../components/submit';
import { dateOnly, number } from '../../format';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { t as translate } from '../../i18n';
import { purchaseKeys, purchasesApi, type POItem, type PurchaseOrder } from './api';
import { t } from './i18n';
import { decimalOf, receiveBody, receiveFormOf, remaining, type ReceiveForm } from './lines';
import { DetailHead } from '../../shared/purchasing/detail';
import { ViewState } from '../../components/ViewState';
import '../../shared/purchasing/purchasing.css';

// Receiving goods against an order: each line's ordered, received and remaining quantities, and what
// arrives now. Only the lines given a quantity are sent.
export default function PurchaseReceive({ page }: PageProps) {
  const { id = '' } = useParams();
  const query = useQuery({ queryKey: purchaseKeys.one(id), queryFn: () => purchasesApi.get(id) });
  if (query.isPending || query.isError) {
    return <ViewState query={query} title={translate(page.title)} loadError={t('Could not load the purchase order')} />;
  }
  return <ReceiveSheet title={translate(page.title)} po={query.data} />;
}

function ReceiveSheet({ title, po }: { title: string; po: PurchaseOrder }) {
  const navigate = useNavigate();
  const qc = useQueryClient();
  const items: POItem[] = po.items ?? [];
  const [forms, setForms] = useState<Record<string, ReceiveForm>>(
    () => Object.fromEntries(items.map((i) => [i.id, receiveFormOf(i)])));
  const [notes, setNotes] = useState('');
  const set = (itemId: string, change: Partial<ReceiveForm>) =>
    setForms((fs) => ({ ...fs, [itemId]: { ...fs[itemId]!, ...change } }));
  const back = () => navigate(`/purchases/${po.id}`);

  const save = useSubmit(async () => {
    const checked = receiveBody(items, forms, notes);
    if ('error' in checked) {
      toast.error(t(checked.error));
      return;
    }
    try {
      await purchasesApi.receive(po.id, checked.body, newIdempotencyKey());
      await qc.invalidateQueries({ queryKey: purchaseKeys.all });
      toast.success(t('Goods received'));
      back();
    } catch (e) {
      toast.error(errorText(e));
    }
  });

  return (
    <div className="page">
      <DetailHead back={`/purchases/${po.id}`} backText={po.po_number} title={title}>
        <StatusBadge status={po.status} />
      </DetailHead>
      <form className="pur-stack" noValidate onSubmit={(e) => { e.preventDefault(); void save.run(); }}>
        <section className="card">
          <dl className="pur-details">
            <div className="pur-detail"><dt>{t('Supplier')}</dt><dd dir="auto">{po.supplier_name ?? '—'}</dd></div>
            <div className="pur-detail"><dt>{t('Location')}</dt><dd dir="auto">{po.location_name ?? '—'}</dd></div>
            <div className="pur-detail"><dt>{t('Order date')}</dt><dd>{dateOnly(po.order_date)}</dd></div>
            <div className="pur-detail"><dt>{t('Expected date')}</dt><dd>{dateOnly(po.expected_date)}</dd></div>
          </dl>
        </section>
        <section className="card">
          <div className="table-wrap">
            <table className="table pur-lines">
              <thead>
                <tr>
                  <th>{t('Ingredient')}</th><th>{t('Ordered')}</th><th>{t('Received')}</th><th>{t('Remaining')}</th>
                  <th>{t('Receiving')}</th><th>{t('Unit cost')}</th><th>{t('Batch')}</th><th>{t('Expiry')}</th>
                  <th>{t('Variance')}</th>
                </tr>
              </thead>
              <tbody>
                {items.map((item) => {
                  const f = forms[item.id]!;
                  const left = remaining(item);
                  const now = decimalOf(f.quantity);
                  return (
                    <tr key={item.id} data-testid="receive-line" data-ingredient={item.ingredient_name ?? ''}>
                      <td dir="auto">{item.ingredient_name ?? item.ingredient_id} <span className="muted">{item.unit}</span></td>
                      <td className="pur-num">{number(item.quantity, 4)}</td>
                      <td className="pur-num">{number(item.received_qty, 4)}</td>
                      <td className="pur-num" data-testid="remaining">{number(left, 4)}</td>
                      <td><input aria-label={t('Receiving')} inputMode="decimal" dir="ltr" value={f.quantity}
                        onChange={(e) => set(item.id, { quantity: e.target.value })} /></td>
                      <td><input aria-label={t('Unit cost')} inputMode="decimal" dir="ltr" value={f.unit_cost}
                        onChange={(e) => set(item.id, { unit_cost: e.target.value })} /></td>
                      <td><input aria-label={t('Batch')} dir="auto" value={f.batch_no}
                        onChange={(e) => set(item.id, { batch_no: e.target.value })} /></td>
                      <td><input aria-label={t('Expiry')} type="date" value={f.expires_at}
                        onChange={(e) => set(item.id, { expires_at: e.target.value })} /></td>
                      <td className="pur-num">{now === null ? '—' : number(now - left, 4)}</td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
          <Field label={t('Notes')}>
            <textarea name="notes" dir="auto" rows={2} value={notes} onChange={(e) => setNotes(e.target.value)} />
          </Field>
        </section>
        <div className="pur-form-actions">
          <button type="button" className="btn" onClick={back}>{t('Cancel')}</button>
          <button type="submit" className="btn btn-primary" disabled={save.busy} aria-busy={save.busy}>
            {save.busy ? t('Working...') : t('Receive')}
          </button>
        </div>
      </form>
    </div>
  );
}
