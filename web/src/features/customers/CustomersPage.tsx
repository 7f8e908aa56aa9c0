import { useState } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useNavigate } from 'react-router-dom';
import type { Column } from '../../components/DataTable';
import { ListPage, usePaging } from '../../components/ListPage';
import { KpiCard } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import { useEvents } from '../../events/useEvents';
import { dateOnly, money, number } from '../../format';
import { t as translate } from '../../i18n';
import type { PageProps } from '../../pages';
import { customerEvents, customerKeys, customersApi, SEGMENTS, type Customer } from './api';
import { CustomerDialog } from './CustomerDialog';
import './customers.css';
import { t } from './i18n';
import { InsightsPanel } from './InsightsPanel';
import { segmentLabel } from './labels';

// The customer directory: its four cards, search and segment filter over server pages, a new customer,
// and the insights panel.
export default function CustomersPage({ page }: PageProps) {
  useEvents(customerEvents.list.topics, customerEvents.list.caches);
  const navigate = useNavigate();
  const [q, setQ] = useState('');
  // "" is every segment: no `segment` is sent.
  const [segment, setSegment] = useState('');
  const [creating, setCreating] = useState(false);
  const paging = usePaging({ perPageChoice: true });
  const filters = { q: q.trim(), segment };
  const query = useQuery({
    queryKey: [...customerKeys.list(), filters, paging.params],
    queryFn: () => customersApi.list({ ...filters, ...paging.params }),
    placeholderData: keepPreviousData,
  });
  const kpi = useQuery({ queryKey: customerKeys.kpi(), queryFn: customersApi.kpi });
  const card = (value: (k: NonNullable<typeof kpi.data>) => string) => (kpi.data ? value(kpi.data) : '—');

  const columns: Column<Customer>[] = [
    { key: 'name', header: t('Name'), render: (c) => <span dir="auto">{c.name}</span> },
    { key: 'phone', header: t('Phone'), render: (c) => <span dir="ltr">{c.phone || '—'}</span> },
    { key: 'email', header: t('E-mail'), render: (c) => <span dir="ltr">{c.email || '—'}</span> },
    { key: 'segment', header: t('Segment'), render: (c) => <StatusBadge status={c.segment} /> },
    { key: 'visits', header: t('Visits'), align: 'end', render: (c) => number(c.total_visits, 0) },
    { key: 'spend', header: t('Total Spend'), align: 'end', render: (c) => money(c.total_spend) },
    { key: 'last', header: t('Last Visit'), render: (c) => dateOnly(c.last_visit_at) },
  ];

  return (
    <>
      <ListPage<Customer> title={translate(page.title)} query={query} paging={paging}
        loadError={t('Could not load customers')} emptyText={t('No customers found')} columns={columns}
        rowKey={(c) => c.id} onRowClick={(c) => navigate(`/customers/${c.id}`)}
        actions={<button type="button" className="btn btn-primary" onClick={() => setCreating(true)}>{t('New Customer')}</button>}
        toolbar={
          <>
            <div className="kpi-grid" style={{ inlineSize: '100%' }} data-testid="customer-cards">
              <KpiCard label={t('Total Customers')} value={card((k) => number(k.total, 0))} />
              <KpiCard label={t('New This Period')} value={card((k) => number(k.new, 0))} />
              <KpiCard label={t('Returning')} value={card((k) => number(k.returning, 0))} />
              <KpiCard label={t('Average Spend')} value={card((k) => money(k.avg_spend))} />
            </div>
            <div style={{ inlineSize: '100%' }}><InsightsPanel /></div>
            <input type="search" className="cust-search" value={q} dir="auto" placeholder={t('Search customers')}
              aria-label={t('Search customers')} onChange={(e) => { setQ(e.target.value); paging.reset(); }} />
            <select value={segment} aria-label={t('Segment')}
              onChange={(e) => { setSegment(e.target.value); paging.reset(); }}>
              <option value="">{t('All segments')}</option>
              {SEGMENTS.map((s) => <option key={s} value={s}>{segmentLabel(s)}</option>)}
            </select>
          </>
        } />
      {creating && (
        <CustomerDialog customer={null} onClose={() => setCreating(false)} />
      )}
    </>
  );
}
