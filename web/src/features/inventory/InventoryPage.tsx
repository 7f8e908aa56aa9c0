import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useNavigate } from 'react-router-dom';
import { DataTable, type Column } from '../../components/DataTable';
import { ListView } from '../../components/ListPage';
import { ErrorPanel, KpiCard } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import { TabPanel, Tabs, useTabs } from '../../components/Tabs';
import { useEvents } from '../../events/useEvents';
import { dateOnly, money, number } from '../../format';
import type { ShellKey } from '../../i18n';
import type { PageProps } from '../../pages';
import { Spinner } from '../../ui/Spinner';
import { toast } from '../../ui/toast';
import { OVERVIEW, stockApi, stockEvents, stockKeys, type OverviewRow } from './api';
import { adjustmentsOf, movementColumns, transferColumns, wasteColumns } from './columns';
import { filterRows, lowStockRows, expiryRows, type StockFilters } from './filters';
import { t } from './i18n';
import { AdjustDialog, CountDialog, ReceiveDialog, stockSource, WasteDialog } from './StockDialogs';

type Tab = 'low' | 'expiry' | 'waste' | 'adjustments' | 'history' | 'transfers';
type Action = 'receive' | 'waste' | 'adjust' | 'count' | null;

// A row opens the ingredient page as a new document.
const openIngredient = (r: OverviewRow) => window.location.assign(`/inventory/ingredients/${encodeURIComponent(r.id)}`);

const rowColumns: Column<OverviewRow>[] = [
  { key: 'name', header: t('Ingredient'), render: (r) => <span dir="auto">{r.name}</span> },
  { key: 'location', header: t('Location'), render: (r) => <span dir="auto">{r.location_name ?? '—'}</span> },
  { key: 'on_hand', header: t('On Hand'), align: 'end', render: (r) => `${number(r.on_hand, 4)} ${r.unit}` },
  { key: 'reorder', header: t('Reorder Point'), align: 'end', render: (r) => number(r.reorder_point, 4) },
  { key: 'status', header: t('Status'), render: (r) => <StatusBadge status={r.status} /> },
];

export default function InventoryPage({ page }: PageProps) {
  useEvents(stockEvents.overview.topics, stockEvents.overview.caches);
  const navigate = useNavigate();
  const query = useQuery({ queryKey: stockKeys.overview(OVERVIEW), queryFn: () => stockApi.overview() });
  const source = stockSource(query);
  const [filters, setFilters] = useState<StockFilters>({ location: '', category: '', status: '', q: '' });
  const [action, setAction] = useState<Action>(null);
  const tabs = useTabs<Tab>('low');
  const rows = query.data?.rows ?? [];
  const kpis = query.data?.kpis;
  const locations = query.data?.locations ?? [];
  const categories = [...new Set(rows.map((r) => r.category).filter((c): c is string => !!c))].sort();
  const set = (patch: Partial<StockFilters>) => setFilters((f) => ({ ...f, ...patch }));
  const close = () => setAction(null);

  return (
    <div className="page">
      <div className="page-header">
        <h1>{t(page.title as ShellKey)}</h1>
        <div className="page-actions">
          <button type="button" className="btn" onClick={() => setAction('receive')}>{t('Receive')}</button>
          <button type="button" className="btn" onClick={() => setAction('waste')}>{t('Waste')}</button>
          <button type="button" className="btn" onClick={() => setAction('adjust')}>{t('Adjust')}</button>
          <button type="button" className="btn" onClick={() => setAction('count')}>{t('Count')}</button>
          <button type="button" className="btn" onClick={() => navigate('/inventory/transfers')}>{t('Transfer')}</button>
          <button type="button" className="btn" onClick={() => toast.info(t('Inventory settings'))}>{t('Settings')}</button>
          <button type="button" className="btn btn-primary" onClick={() => toast.info(t('Use the Ingredients screen to add items'))}>
            {t('New Ingredient')}
          </button>
        </div>
      </div>

      <div className="kpi-grid" data-testid="stock-cards">
        <KpiCard label={t('Total SKUs')} value={number(kpis?.total_ingredients, 0)} />
        <KpiCard label={t('Low Stock')} value={number(kpis?.low_stock, 0)} />
        <KpiCard label={t('Expiring')} value={number(kpis?.expiring_soon, 0)} />
        <KpiCard label={t('Pending Receipts')} value={number(kpis?.pending_receipts, 0)} />
        <KpiCard label={t('Stock Value')} value={money(kpis?.inventory_value)} />
      </div>
      {locations.length > 0 && (
        <div className="kpi-grid" data-testid="location-cards">
          {locations.map((l) => (
            <KpiCard key={l.id} label={<span dir="auto">{l.name}</span>} value={number(l.items, 0)}
              hint={`${t('Low')} ${l.low} · ${t('Expiring')} ${l.expiring}`} />
          ))}
        </div>
      )}

      <div className="list-toolbar">
        <input type="search" aria-label={t('Search ingredients')} placeholder={t('Search ingredients')} value={filters.q}
          onChange={(e) => set({ q: e.target.value })} />
        <select aria-label={t('Location')} value={filters.location} onChange={(e) => set({ location: e.target.value })}>
          <option value="">{t('All locations')}</option>
          {locations.map((l) => <option key={l.id} value={l.id}>{l.name}</option>)}
        </select>
        <select aria-label={t('Category')} value={filters.category} onChange={(e) => set({ category: e.target.value })}>
          <option value="">{t('All categories')}</option>
          {categories.map((c) => <option key={c} value={c}>{c}</option>)}
        </select>
        <select aria-label={t('Status')} value={filters.status} onChange={(e) => set({ status: e.target.value as StockFilters['status'] })}>
          <option value="">{t('All')}</option>
          <option value="low">{t('Low')}</option>
          <option value="out">{t('Out')}</option>
          <option value="expiring">{t('Expiring')}</option>
        </select>
      </div>
      {query.isPending ? <div className="table-state"><Spinner /></div>
        : query.isError ? <ErrorPanel message={t('Could not load inventory')} onRetry={() => void query.refetch()} />
          : <DataTable columns={rowColumns} rows={filterRows(rows, filters)} rowKey={(r) => `${r.id}:${r.location_id ?? ''}`}
            onRowClick={openIngredient} emptyText={t('No ingredients match these filters')} />}

      <Tabs label={t(page.title as ShellKey)} active={tabs.active} onChange={tabs.open} tabs={[
        { key: 'low', label: t('Low Stock') }, { key: 'expiry', label: t('Batches-Expiry') }, { key: 'waste', label: t('Waste') },
        { key: 'adjustments', label: t('Adjustments') }, { key: 'history', label: t('History') }, { key: 'transfers', label: t('Transfers') },
      ]} />
      <TabPanel shown={tabs.active === 'low'} mounted={tabs.opened('low')}>
        <DataTable columns={rowColumns} rows={lowStockRows(rows)} rowKey={(r) => `${r.id}:${r.location_id ?? ''}`}
          loading={query.isPending} onRowClick={openIngredient} emptyText={t('Nothing is low on stock')} />
      </TabPanel>
      <TabPanel shown={tabs.active === 'expiry'} mounted={tabs.opened('expiry')}>
        <DataTable rows={expiryRows(rows)} rowKey={(r) => r.id} loading={query.isPending} onRowClick={openIngredient}
          emptyText={t('No dated batches in stock')} columns={[
            { key: 'name', header: t('Ingredient'), render: (r) => <span dir="auto">{r.name}</span> },
            { key: 'expiry', header: t('Earliest Expiry'), render: (r) => dateOnly(r.expiry) },
            { key: 'status', header: t('Status'), render: (r) => <StatusBadge status={r.status} /> },
          ]} />
      </TabPanel>
      <TabPanel shown={tabs.active === 'waste'} mounted={tabs.opened('waste')}><WasteTab /></TabPanel>
      <TabPanel shown={tabs.active === 'adjustments'} mounted={tabs.opened('adjustments')}><MovementsTab adjustments /></TabPanel>
      <TabPanel shown={tabs.active === 'history'} mounted={tabs.opened('history')}><MovementsTab /></TabPanel>
      <TabPanel shown={tabs.active === 'transfers'} mounted={tabs.opened('transfers')}><TransfersTab /></TabPanel>

      <ReceiveDialog open={action === 'receive'} onClose={close} source={source} />
      <WasteDialog open={action === 'waste'} onClose={close} source={source} />
      <AdjustDialog open={action === 'adjust'} onClose={close} source={source} />
      <CountDialog open={action === 'count'} onClose={close} source={source} />
    </div>
  );
}

function WasteTab() {
  const query = useQuery({ queryKey: stockKeys.waste(OVERVIEW), queryFn: stockApi.waste });
  return <ListView query={query} loadError={t('Could not load waste')} columns={wasteColumns} rowKey={(w) => w.id}
    emptyText={t('No waste recorded')} />;
}

// The journal has no kind filter: adjustments are picked from its newest 200 rows.
function MovementsTab({ adjustments }: { adjustments?: boolean }) {
  const params = adjustments ? { per_page: 200 } : {};
  const query = useQuery({
    queryKey: stockKeys.movements(OVERVIEW, params),
    queryFn: () => stockApi.movements(params),
    select: adjustments ? (d) => ({ ...d, data: adjustmentsOf(d.data, true) }) : undefined,
  });
  return <ListView query={query} loadError={t('Could not load movements')} columns={movementColumns({ ingredient: true })}
    rowKey={(m) => String(m.id)} emptyText={adjustments ? t('No adjustments') : t('No movements')} />;
}

function TransfersTab() {
  const query = useQuery({ queryKey: stockKeys.transfers(OVERVIEW), queryFn: stockApi.transfers });
  return <ListView query={query} loadError={t('Could not load transfers')} columns={transferColumns} rowKey={(x) => x.id}
    emptyText={t('No transfers')} />;
}
