import { useEffect, useMemo, useState } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { Link } from 'react-router-dom';
import type { ListPayload } from '../../api/client';
import { errorText } from '../../api/errors';
import type { Column } from '../../components/DataTable';
import { ListPage, usePaging } from '../../components/ListPage';
import { Field } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import { useSubmit } from '../../components/submit';
import { useEvents } from '../../events/useEvents';
import { dateTime, money } from '../../format';
import { customerLabel } from '../../i18n/labels';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { orderKeys, type Order } from '../../shared/orders/api';
import { diningLabel } from '../../shared/orders/labels';
import {
  diningOptions, isPartlyPaid, orderListEvents, ordersApi, statusChoices, withinDays, type OrderFilters,
} from './api';
import { t as translate } from '../../i18n';
import { t } from './i18n';

const stacked = { display: 'flex', flexDirection: 'column', gap: 2 } as const;

const noFilters: OrderFilters = { dining_option: '', status: '', q: '' };

// Every order, newest first, with the server's filters, a date range over the page shown, and the
// matching orders as a CSV file.
export default function OrdersPage({ page }: PageProps) {
  useEvents(orderListEvents.topics, orderListEvents.caches);
  const paging = usePaging({ perPageChoice: true });
  const [filters, setFilters] = useState<OrderFilters>(noFilters);
  const [search, setSearch] = useState('');
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');

  // The search is sent once typing pauses.
  useEffect(() => {
    const timer = setTimeout(() => {
      setFilters((f) => (f.q === search.trim() ? f : { ...f, q: search.trim() }));
    }, 250);
    return () => clearTimeout(timer);
  }, [search]);
  // A new filter starts again at the first page.
  const filterKey = JSON.stringify(filters);
  const [pagedFor, setPagedFor] = useState(filterKey);
  if (pagedFor !== filterKey) {
    setPagedFor(filterKey);
    paging.reset();
  }

  const params = { ...filters, ...paging.params };
  const query = useQuery({
    queryKey: [...orderKeys.list(), params],
    queryFn: () => ordersApi.list(params),
    placeholderData: keepPreviousData,
  });
  // The date range narrows the rows of this page in the browser; the paging stays the server's.
  const shown = useMemo(() => {
    const data = query.data;
    if (!data) return query;
    return { ...query, data: { ...data, data: withinDays(data.data, from, to) } as ListPayload<Order> };
  }, [query, from, to]);

  const exportCSV = useSubmit(async () => {
    try {
      await ordersApi.exportCSV(params);
    } catch (e) {
      toast.error(errorText(e));
    }
  });
  const setFilter = (name: keyof OrderFilters) => (value: string) => setFilters((f) => ({ ...f, [name]: value }));
  const resetAll = () => {
    setSearch('');
    setFilters(noFilters);
    setFrom('');
    setTo('');
  };

  const columns: Column<Order>[] = [
    {
      key: 'order_no',
      header: t('Order #'),
      render: (o) => <Link className="touch-target" to={`/orders/${encodeURIComponent(o.id)}`}>{o.order_no}</Link>,
    },
    { key: 'dining_option', header: t('Dining option'), render: (o) => diningLabel(o.dining_option) },
    { key: 'status', header: t('Status'), render: (o) => <StatusBadge status={o.status} /> },
    {
      key: 'who',
      header: t('Table / Customer'),
      render: (o) => (
        <span style={stacked}>
          <span dir="auto">{o.table_name ?? customerLabel(o.customer_name, '—')}</span>
          {o.customer_phone && <span className="muted small" dir="ltr">{o.customer_phone}</span>}
        </span>
      ),
    },
    { key: 'server', header: t('Server'), render: (o) => <span dir="auto">{o.server_name ?? '—'}</span> },
    { key: 'opened', header: t('Opened'), render: (o) => dateTime(o.opened_at) },
    {
      key: 'total',
      header: t('Total'),
      align: 'end',
      render: (o) => (
        <span style={{ ...stacked, alignItems: 'flex-end' }}>
          <span>{money(o.total)}</span>
          {isPartlyPaid(o) && <span className="muted small">{money(o.paid_amount)} {t('paid')}</span>}
        </span>
      ),
    },
  ];

  const toolbar = (
    <>
      <Field label={t('Search')}>
        <input type="search" value={search} placeholder={t('Search # or customer...')}
          onChange={(e) => setSearch(e.target.value)} />
      </Field>
      <Field label={t('Dining option')}>
        <select value={filters.dining_option} onChange={(e) => setFilter('dining_option')(e.target.value)}>
          <option value="">{t('All dining options')}</option>
          {diningOptions.map((d) => <option key={d} value={d}>{diningLabel(d)}</option>)}
        </select>
      </Field>
      <Field label={t('Status')}>
        <select value={filters.status} onChange={(e) => setFilter('status')(e.target.value)}>
          <option value="">{t('All statuses')}</option>
          {statusChoices.map((s) => <option key={s} value={s}>{statusText(s)}</option>)}
        </select>
      </Field>
      <Field label={t('From')}>
        <input type="date" value={from} max={to || undefined} onChange={(e) => setFrom(e.target.value)} />
      </Field>
      <Field label={t('To')}>
        <input type="date" value={to} min={from || undefined} onChange={(e) => setTo(e.target.value)} />
      </Field>
      <button type="button" className="btn" style={{ alignSelf: 'flex-end', marginBlockEnd: 14 }} onClick={resetAll}>{t('Reset')}</button>
    </>
  );

  return (
    <ListPage<Order>
      title={translate(page.title)}
      actions={
        <button type="button" className="btn" disabled={exportCSV.busy} onClick={() => void exportCSV.run()}>
          {t('Export CSV')}
        </button>
      }
      toolbar={toolbar}
      query={shown}
      paging={paging}
      loadError={t('Could not load orders')}
      emptyText={t('No orders found')}
      columns={columns}
      rowKey={(o) => o.id}
    />
  );
}

function statusText(status: string): string {
  return (
    {
      open: t('Open'),
      held: t('Held'),
      in_kitchen: t('In Kitchen'),
      ready: t('Ready'),
      completed: t('Completed'),
      cancelled: t('Cancelled'),
    }[status] ?? status
  );
}
