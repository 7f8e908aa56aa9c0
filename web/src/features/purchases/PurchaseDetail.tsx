import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { errorText } from '../../api/errors';
import { useCan } from '../../auth/session';
import type { Column } from '../../components/DataTable';
import { DataTable } from '../../components/DataTable';
import { StatusBadge } from '../../components/StatusBadge';
import { useSubmit } from '../../components/submit';
import { useEvents } from '../../events/useEvents';
import { dateOnly, money, number, unitMoney } from '../../format';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { t as translate } from '../../i18n';
import { purchaseEvents, purchaseKeys, purchasesApi, type POItem } from './api';
import { t } from './i18n';
import { receivable } from './lines';
import { Detail, DetailHead } from '../../shared/purchasing/detail';
import { ViewState } from '../../components/ViewState';
import '../../shared/purchasing/purchasing.css';

// One purchase order as the server answers it: header, lines, totals; Send for a draft, Receive for
// an order that can take goods.
export default function PurchaseDetail({ page }: PageProps) {
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const qc = useQueryClient();
  const can = useCan();
  useEvents(purchaseEvents.topics, purchaseEvents.caches);
  const query = useQuery({ queryKey: purchaseKeys.one(id), queryFn: () => purchasesApi.get(id) });
  const send = useSubmit(async () => {
    try {
      await purchasesApi.send(id);
      toast.success(t('Purchase order sent'));
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      await qc.invalidateQueries({ queryKey: purchaseKeys.all });
    }
  });

  if (query.isPending || query.isError) {
    return <ViewState query={query} title={translate(page.title)} loadError={t('Could not load the purchase order')} />;
  }
  const po = query.data;
  const columns: Column<POItem>[] = [
    { key: 'ingredient', header: t('Ingredient'), render: (i) => <span dir="auto">{i.ingredient_name ?? i.ingredient_id}</span> },
    { key: 'ordered', header: t('Ordered'), align: 'end', render: (i) => number(i.quantity, 4) },
    { key: 'unit', header: t('Unit'), render: (i) => <span dir="auto">{i.unit}</span> },
    { key: 'received', header: t('Received'), align: 'end', render: (i) => <span data-testid="received">{number(i.received_qty, 4)}</span> },
    { key: 'cost', header: t('Unit cost'), align: 'end', render: (i) => unitMoney(i.unit_cost) },
    { key: 'tax', header: t('Tax %'), align: 'end', render: (i) => number(i.tax_pct, 3) },
    { key: 'total', header: t('Line total'), align: 'end', render: (i) => money(i.line_total) },
  ];
  return (
    <div className="page">
      <DetailHead back="/purchases" backText={t('Back to Purchase Orders')} title={po.po_number} titleDir="ltr"
        titleTestId="po-number" subtitle={translate(page.title)}>
        <span data-testid="po-status"><StatusBadge status={po.status} /></span>
        {po.status === 'draft' && can('purchases.edit') && (
          <button type="button" className="btn btn-primary" disabled={send.busy} aria-busy={send.busy}
            onClick={() => void send.run()}>
            {send.busy ? t('Working...') : t('Send')}
          </button>
        )}
        {receivable(po.status) && (
          <button type="button" className="btn btn-primary" onClick={() => navigate(`/purchases/${po.id}/receive`)}>
            {t('Receive')}
          </button>
        )}
      </DetailHead>
      <section className="card">
        <dl className="pur-details">
          <div className="pur-detail">
            <dt>{t('Supplier')}</dt>
            <dd dir="auto">{po.supplier_name ? <Link to={`/suppliers/${po.supplier_id}`}>{po.supplier_name}</Link> : '—'}</dd>
          </div>
          <Detail label={t('Location')}>{po.location_name}</Detail>
          <Detail label={t('Order date')}>{dateOnly(po.order_date)}</Detail>
          <Detail label={t('Expected date')}>{po.expected_date ? dateOnly(po.expected_date) : null}</Detail>
          <Detail label={t('Payment terms')}>{po.payment_terms}</Detail>
          <Detail label={t('Notes')}>{po.notes}</Detail>
        </dl>
      </section>
      <section className="card" style={{ marginBlockStart: 16 }}>
        <div className="card-head"><h2>{t('Lines')}</h2></div>
        <DataTable columns={columns} rows={po.items ?? []} rowKey={(i) => i.id} />
        <dl className="pur-totals">
          <dt>{t('Subtotal')}</dt><dd>{money(po.subtotal)}</dd>
          <dt>{t('Tax')}</dt><dd>{money(po.tax_total)}</dd>
          <dt className="pur-grand">{t('Total')}</dt><dd className="pur-grand" data-testid="po-total">{money(po.total)}</dd>
        </dl>
      </section>
    </div>
  );
}
