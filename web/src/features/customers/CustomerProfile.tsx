import { useState, type ReactNode } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { Link, useNavigate, useParams } from 'react-router-dom';
import type { Column } from '../../components/DataTable';
import { ListView, usePaging } from '../../components/ListPage';
import { Card, ErrorPanel, KpiCard } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import { useEvents } from '../../events/useEvents';
import { dateOnly, dateTime, money, number } from '../../format';
import { t as translate } from '../../i18n';
import type { PageProps } from '../../pages';
import { Spinner } from '../../ui/Spinner';
import { customerEvents, customerKeys, customersApi, type Customer, type HistoryRow } from './api';
import { CustomerDialog } from './CustomerDialog';
import './customers.css';
import { t } from './i18n';
import { diningLabel } from './labels';

function Fact({ label, children, dir = 'auto' }: { label: string; children: ReactNode; dir?: 'auto' | 'ltr' }) {
  return <div><dt className="kpi-label">{label}</dt><dd dir={dir}>{children}</dd></div>;
}

// One customer: the three cards, the details, the order history and Edit.
export default function CustomerProfile({ page }: PageProps) {
  useEvents(customerEvents.profile.topics, customerEvents.profile.caches);
  const { id = '' } = useParams();
  const query = useQuery({ queryKey: customerKeys.one(id), queryFn: () => customersApi.get(id) });
  let body;
  if (query.isPending) body = <div className="table-state"><Spinner /></div>;
  else if (query.isError) body = <ErrorPanel message={t('Could not load the customer')} onRetry={() => void query.refetch()} />;
  else body = <Loaded c={query.data} />;
  return (
    <div className="page">
      <div className="page-header">
        <h1>
          {translate(page.title)}
          {query.data && <span className="muted"> · <span dir="auto" data-testid="customer-name">{query.data.name}</span></span>}
        </h1>
        <div className="page-actions"><Link className="btn" to="/customers">{t('Back to Customers')}</Link></div>
      </div>
      {body}
    </div>
  );
}

function Loaded({ c }: { c: Customer }) {
  const navigate = useNavigate();
  const [editing, setEditing] = useState(false);
  const paging = usePaging();
  const history = useQuery({
    queryKey: [...customerKeys.history(c.id), paging.params],
    queryFn: () => customersApi.history(c.id, paging.params),
    placeholderData: keepPreviousData,
  });
  const columns: Column<HistoryRow>[] = [
    { key: 'no', header: t('Order'), render: (o) => <Link to={`/orders/${o.order_id}`} dir="auto">{o.order_no}</Link> },
    { key: 'date', header: t('Date'), render: (o) => dateTime(o.date) },
    { key: 'option', header: t('Dining Option'), render: (o) => diningLabel(o.dining_option) },
    { key: 'status', header: t('Status'), render: (o) => <StatusBadge status={o.status} /> },
    { key: 'total', header: t('Total'), align: 'end', render: (o) => money(o.total) },
  ];
  return (
    <div className="stack">
      <div className="row-actions">
        <button type="button" className="btn" onClick={() => setEditing(true)}>{t('Edit')}</button>
      </div>
      <div className="kpi-grid" data-testid="customer-cards">
        <KpiCard label={t('Total Visits')} value={number(c.total_visits, 0)} />
        <KpiCard label={t('Total Spend')} value={money(c.total_spend)} />
        <KpiCard label={t('Average Order Value')} value={money(c.avg_order)} />
      </div>
      <Card title={t('Details')}>
        <dl className="form-grid facts" data-testid="customer-details">
          <Fact label={t('E-mail')} dir="ltr">{c.email || '—'}</Fact>
          <Fact label={t('Phone')} dir="ltr">{c.phone || '—'}</Fact>
          <Fact label={t('Segment')}><StatusBadge status={c.segment} /></Fact>
          <Fact label={t('Last Visit')}>{dateOnly(c.last_visit_at)}</Fact>
          <Fact label={t('Notes')}>{c.notes || '—'}</Fact>
        </dl>
      </Card>
      <Card title={t('Order History')}>
        <ListView<HistoryRow> query={history} paging={paging} loadError={t('Could not load the order history')}
          emptyText={t('No orders yet')} columns={columns} rowKey={(o) => o.order_id}
          onRowClick={(o) => navigate(`/orders/${o.order_id}`)} />
      </Card>
      {editing && <CustomerDialog customer={c} onClose={() => setEditing(false)} />}
    </div>
  );
}
