import { useState } from 'react';
import { keepPreviousData, useQueries, useQuery } from '@tanstack/react-query';
import { useNavigate } from 'react-router-dom';
import type { Column } from '../../components/DataTable';
import { ListView, usePaging } from '../../components/ListPage';
import { StatusBadge, statusLabel } from '../../components/StatusBadge';
import { useEvents } from '../../events/useEvents';
import { dateOnly, money, number } from '../../format';
import type { PageProps } from '../../pages';
import { t as translate } from '../../i18n';
import { purchaseEvents, purchaseKeys, purchasesApi, type PurchaseOrder } from './api';
import { t } from './i18n';
import { receivable } from './lines';
import '../../shared/purchasing/purchasing.css';

const statuses = ['draft', 'sent', 'partially_received', 'fully_received', 'overdue', 'cancelled'];
const cards = ['draft', 'sent', 'partially_received', 'overdue'];

// The purchase orders: cards counted over all orders, status filter and search, 25 a page.
export default function PurchasesPage({ page }: PageProps) {
  const navigate = useNavigate();
  useEvents(purchaseEvents.topics, purchaseEvents.caches);
  const [status, setStatus] = useState('');
  const [q, setQ] = useState('');
  const paging = usePaging();
  const filters = { status, q: q.trim() };
  const query = useQuery({
    queryKey: [...purchaseKeys.list(), filters, paging.params],
    queryFn: () => purchasesApi.list({ ...filters, ...paging.params }),
    placeholderData: keepPreviousData,
  });
  // Each card is the list's total for its status, over every order rather than the page shown.
  const counts = useQueries({
    queries: cards.map((s) => ({
      queryKey: purchaseKeys.count(s),
      queryFn: () => purchasesApi.list({ status: s, per_page: 1 }).then((p) => p.total),
    })),
  });

  const columns: Column<PurchaseOrder>[] = [
    { key: 'number', header: t('PO Number'), render: (o) => <span dir="ltr">{o.po_number}</span> },
    { key: 'supplier', header: t('Supplier'), render: (o) => <span dir="auto">{o.supplier_name ?? '—'}</span> },
    { key: 'status', header: t('Status'), render: (o) => <StatusBadge status={o.status} /> },
    { key: 'date', header: t('Order date'), render: (o) => dateOnly(o.order_date) },
    { key: 'expected', header: t('Expected'), render: (o) => dateOnly(o.expected_date) },
    { key: 'total', header: t('Total'), align: 'end', render: (o) => money(o.total) },
    {
      key: 'actions', header: '', align: 'end', render: (o) => (
        <span className="pur-row-actions">
          <button type="button" className="btn btn-small" onClick={() => navigate(`/purchases/${o.id}`)}>{t('View')}</button>
          {receivable(o.status) && (
            <button type="button" className="btn btn-small btn-primary" onClick={() => navigate(`/purchases/${o.id}/receive`)}>
              {t('Receive')}
            </button>
          )}
        </span>
      ),
    },
  ];

  return (
    <div className="page">
      <div className="page-header">
        <h1>{translate(page.title)}</h1>
        <div className="page-actions">
          <button type="button" className="btn btn-primary" onClick={() => navigate('/purchases/new')}>{t('New PO')}</button>
        </div>
      </div>
      <div className="pur-kpis" data-testid="po-cards">
        {cards.map((s, i) => (
          <div key={s} className="card kpi" data-status={s}>
            <div className="kpi-label">{translate(statusLabel(s))}</div>
            <div className="kpi-value">{counts[i]?.data === undefined ? '—' : number(counts[i]!.data, 0)}</div>
          </div>
        ))}
      </div>
      <div className="list-toolbar">
        <input type="search" className="pur-search" value={q} dir="auto" placeholder={t('Search by PO number')}
          aria-label={t('Search by PO number')} onChange={(e) => { setQ(e.target.value); paging.reset(); }} />
        <select className="pur-select" value={status} aria-label={t('Status')} onChange={(e) => { setStatus(e.target.value); paging.reset(); }}>
          <option value="">{t('All statuses')}</option>
          {statuses.map((s) => <option key={s} value={s}>{translate(statusLabel(s))}</option>)}
        </select>
      </div>
      <ListView<PurchaseOrder> query={query} paging={paging} loadError={t('Could not load purchase orders')}
        emptyText={t('No purchase orders yet')} columns={columns} rowKey={(o) => o.id} />
    </div>
  );
}
