import { useEffect, useState } from 'react';
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate } from 'react-router-dom';
import { errorText } from '../../api/errors';
import { useCan } from '../../auth/session';
import { DataTable, type Column } from '../../components/DataTable';
import { ListPage, rowsOf, usePaging } from '../../components/ListPage';
import { KpiCard } from '../../components/Panels';
import { useSubmit } from '../../components/submit';
import { useEvents } from '../../events/useEvents';
import { money, number, percent } from '../../format';
import type { ShellKey } from '../../i18n';
import type { PageProps } from '../../pages';
import { IconLock } from '../../ui/icons';
import { toast } from '../../ui/toast';
import { productEvents, productKeys, productsApi, type Product } from './api';
import { availabilityBody, filterAvailability, productCards, type Availability } from './forms';
import { t } from './i18n';

const orDash = (v: string | null | undefined, show: (v: string) => string) => (v === null || v === undefined ? '—' : show(v));

// Typing settles for a moment before the list is asked again.
function useSettled(value: string, ms = 300): string {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const id = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(id);
  }, [value, ms]);
  return settled;
}

export default function ProductsPage({ page }: PageProps) {
  useEvents(productEvents.list.topics, productEvents.list.caches);
  const navigate = useNavigate();
  const can = useCan();
  const qc = useQueryClient();
  const [search, setSearch] = useState('');
  const [category, setCategory] = useState('');
  const [station, setStation] = useState('');
  const [availability, setAvailability] = useState<Availability>('');
  const paging = usePaging();
  const q = useSettled(search.trim());
  const { setPage } = paging;
  useEffect(() => setPage(1), [q, category, station, setPage]);
  const filters = { q, category_id: category, station };
  const query = useQuery({
    queryKey: productKeys.list(filters, paging.params),
    queryFn: () => productsApi.list({ ...filters, ...paging.params }),
    placeholderData: keepPreviousData,
  });
  const categories = useQuery({ queryKey: productKeys.categories(), queryFn: productsApi.categories });
  // Until the kitchen's station list answers, the station filter offers nothing but "All".
  const stations = useQuery({ queryKey: productKeys.stations(), queryFn: productsApi.stations });

  const toggle = useSubmit(async (p: Product) => {
    try {
      await productsApi.update(p.id, availabilityBody(p));
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      await qc.invalidateQueries({ queryKey: productKeys.all });
    }
  });
  const mayEdit = can('products.edit');

  const shown = filterAvailability(rowsOf(query.data), availability);
  const cards = productCards(shown);
  const columns: Column<Product>[] = [
    { key: 'name', header: t('Name'), render: (p) => <span dir="auto">{p.name}</span> },
    { key: 'sku', header: t('SKU'), render: (p) => <span dir="auto">{p.sku ?? '—'}</span> },
    { key: 'category', header: t('Category'), render: (p) => <span dir="auto">{p.category_name ?? '—'}</span> },
    { key: 'price', header: t('Price'), align: 'end', render: (p) => money(p.price) },
    { key: 'takeaway', header: t('Takeaway'), align: 'end', render: (p) => orDash(p.takeaway_price, money) },
    { key: 'delivery', header: t('Delivery'), align: 'end', render: (p) => orDash(p.delivery_price, money) },
    { key: 'cost', header: t('Cost'), align: 'end', render: (p) => money(p.cost) },
    { key: 'food', header: t('Food Cost'), align: 'end', render: (p) => orDash(p.food_cost_pct, percent) },
    { key: 'margin', header: t('Margin'), align: 'end', render: (p) => orDash(p.margin_pct, percent) },
    { key: 'sold', header: t('Sold'), align: 'end', render: (p) => number(p.qty_sold, 0) },
    { key: 'revenue', header: t('Revenue'), align: 'end', render: (p) => money(p.revenue) },
    { key: 'station', header: t('Station'), render: (p) => <span dir="auto">{p.station_name ?? '—'}</span> },
    {
      key: 'available', header: t('Available'), align: 'center',
      render: (p) => (
        <span onClick={(e) => e.stopPropagation()}>
          {mayEdit ? (
            <input type="checkbox" role="switch" className="switch" checked={p.is_available} disabled={toggle.busy}
              aria-label={`${t('Available')}: ${p.name}`} onChange={() => void toggle.run(p)} />
          ) : (
            <button type="button" className="icon-button" aria-label={`${t('Available')}: ${p.name}`}
              onClick={() => toast.error(t("You don't have permission to edit products"))}>
              <IconLock size={16} />
            </button>
          )}
        </span>
      ),
    },
    {
      key: 'actions', header: <span className="sr-only">{t('Actions')}</span>,
      render: (p) => (
        <span className="row-actions" onClick={(e) => e.stopPropagation()}>
          <button type="button" className="btn btn-small" onClick={() => navigate(`/products/${p.id}/edit`)}>{t('Edit')}</button>
          <button type="button" className="btn btn-small" onClick={() => navigate(`/products/${p.id}/configuration`)}>
            {t('Configuration')}
          </button>
        </span>
      ),
    },
  ];

  return (
    <ListPage<Product>
      title={t(page.title as ShellKey)}
      query={query}
      paging={paging}
      loadError={t('Could not load products')}
      actions={
        <>
          <button type="button" className="btn" onClick={() => navigate('/products/modifier-groups')}>{t('Modifier Groups')}</button>
          <button type="button" className="btn btn-primary" onClick={() => navigate('/products/new')}>{t('New Product')}</button>
        </>
      }
      toolbar={
        <>
          <div className="kpi-grid" style={{ inlineSize: '100%' }} data-testid="product-cards">
            <KpiCard label={t('Total Products')} value={cards.total} />
            <KpiCard label={t('Active')} value={cards.active} />
            <KpiCard label={t('Out of Stock')} value={cards.outOfStock} />
            <KpiCard label={t('Average Margin')} value={cards.avgMargin === null ? '—' : percent(cards.avgMargin)} />
          </div>
          <input type="search" value={search} onChange={(e) => setSearch(e.target.value)} placeholder={t('Search products')}
            aria-label={t('Search products')} />
          <select value={category} onChange={(e) => setCategory(e.target.value)} aria-label={t('Category')}>
            <option value="">{t('All categories')}</option>
            {rowsOf(categories.data).map((c) => <option key={c.id} value={c.id}>{c.name}</option>)}
          </select>
          <select value={station} onChange={(e) => setStation(e.target.value)} aria-label={t('Station')}>
            <option value="">{t('All stations')}</option>
            {rowsOf(stations.data).map((s) => <option key={s.id} value={s.id}>{s.name}</option>)}
          </select>
          <select value={availability} onChange={(e) => setAvailability(e.target.value as Availability)} aria-label={t('Availability')}>
            <option value="">{t('All')}</option>
            <option value="available">{t('Available')}</option>
            <option value="out_of_stock">{t('Out of Stock')}</option>
          </select>
        </>
      }>
      {() => (
        <DataTable columns={columns} rows={shown} rowKey={(p) => p.id} onRowClick={(p) => navigate(`/products/${p.id}/edit`)}
          emptyText={t('No products match these filters')} />
      )}
    </ListPage>
  );
}
