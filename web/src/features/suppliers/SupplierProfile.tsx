import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Link, useNavigate, useParams } from 'react-router-dom';
import type { Column } from '../../components/DataTable';
import { ListView } from '../../components/ListPage';
import { StatusBadge } from '../../components/StatusBadge';
import { useEvents } from '../../events/useEvents';
import { dateOnly, money, number } from '../../format';
import type { PageProps } from '../../pages';
import { t as translate } from '../../i18n';
import { purchaseEvents, purchaseKeys, purchasesApi, type PurchaseOrder } from '../purchases/api';
import { DetailHead, PageFailed, PageLoading } from '../purchases/parts';
import '../purchases/purchasing.css';
import { supplierKeys, suppliersApi } from './api';
import { t } from './i18n';
import { SupplierDialog } from './SupplierDialog';

function Detail({ label, value, dir = 'auto', testId }: {
  label: string;
  value: string | number | null;
  dir?: 'auto' | 'ltr';
  testId?: string;
}) {
  return (
    <div className="pur-detail">
      <dt>{label}</dt>
      <dd dir={dir} data-testid={testId}>{value === null || value === '' ? '—' : value}</dd>
    </div>
  );
}

// One supplier: details with its figures, Edit as on the list, and its purchase orders.
export default function SupplierProfile({ page }: PageProps) {
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const [editing, setEditing] = useState(false);
  useEvents(purchaseEvents.topics, [...purchaseEvents.caches, ...supplierKeys.all]);
  const query = useQuery({ queryKey: supplierKeys.one(id), queryFn: () => suppliersApi.get(id) });
  const orders = useQuery({
    queryKey: [...purchaseKeys.list(), { supplier_id: id, per_page: 50 }],
    queryFn: () => purchasesApi.list({ supplier_id: id, per_page: 50 }),
  });

  if (query.isPending) return <PageLoading />;
  if (query.isError) {
    return <PageFailed title={translate(page.title)} message={t('Could not load the supplier')}
      onRetry={() => void query.refetch()} />;
  }
  const s = query.data;
  const columns: Column<PurchaseOrder>[] = [
    { key: 'number', header: t('PO Number'), render: (o) => <Link to={`/purchases/${o.id}`}>{o.po_number}</Link> },
    { key: 'status', header: t('Status'), render: (o) => <StatusBadge status={o.status} /> },
    { key: 'date', header: t('Order date'), render: (o) => dateOnly(o.order_date) },
    { key: 'expected', header: t('Expected'), render: (o) => dateOnly(o.expected_date) },
    { key: 'total', header: t('Total'), align: 'end', render: (o) => money(o.total) },
  ];
  return (
    <div className="page">
      <DetailHead back="/suppliers" backText={t('Back to Suppliers')} title={s.name} subtitle={translate(page.title)}>
        <StatusBadge status={s.is_active ? 'active' : 'inactive'} />
        <button type="button" className="btn" onClick={() => setEditing(true)}>{t('Edit')}</button>
      </DetailHead>
      <div className="pur-kpis">
        <div className="card kpi"><div className="kpi-label">{t('Outstanding')}</div><div className="kpi-value" data-testid="outstanding">{money(s.outstanding)}</div></div>
        <div className="card kpi"><div className="kpi-label">{t('Total purchases')}</div><div className="kpi-value" data-testid="total-purchases">{money(s.total_purchases)}</div></div>
        <div className="card kpi"><div className="kpi-label">{t('Last purchase')}</div><div className="kpi-value">{dateOnly(s.last_purchase_at)}</div></div>
        <div className="card kpi"><div className="kpi-label">{t('Open POs')}</div><div className="kpi-value" data-testid="open-pos">{number(s.open_pos, 0)}</div></div>
      </div>
      <section className="card">
        <div className="card-head"><h3>{t('Details')}</h3></div>
        <dl className="pur-details" data-testid="supplier-details">
          <Detail label={t('Category')} value={s.category} />
          <Detail label={t('Contact')} value={s.contact_name} />
          <Detail label={t('E-mail')} value={s.email} dir="ltr" />
          <Detail label={t('Phone')} value={s.phone} dir="ltr" />
          <Detail label={t('Address')} value={s.address} testId="supplier-address" />
          <Detail label={t('Lead days')} value={number(s.lead_days, 0)} />
          <Detail label={t('Rating')} value={s.rating} />
          <Detail label={t('Notes')} value={s.notes} />
        </dl>
      </section>
      <div className="pur-tabs" role="tablist">
        <button type="button" role="tab" aria-selected="true" className="pur-tab pur-active">{t('Purchase Orders')}</button>
      </div>
      <div role="tabpanel">
        <ListView<PurchaseOrder> query={orders} loadError={t('Could not load purchase orders')}
          emptyText={t('No purchase orders yet')} columns={columns} rowKey={(o) => o.id}
          onRowClick={(o) => navigate(`/purchases/${o.id}`)} />
      </div>
      {editing && <SupplierDialog supplier={s} onClose={() => setEditing(false)} />}
    </div>
  );
}
