import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Link, useParams } from 'react-router-dom';
import { DataTable } from '../../components/DataTable';
import { ListView } from '../../components/ListPage';
import { Card, ErrorPanel, KpiCard } from '../../components/Panels';
import { StatusBadge } from '../../components/StatusBadge';
import { useEvents } from '../../events/useEvents';
import { dateOnly, money, number, unitMoney } from '../../format';
import type { ShellKey } from '../../i18n';
import type { PageProps } from '../../pages';
import { Spinner } from '../../ui/Spinner';
import { DETAIL, loadOverview, stockApi, stockEvents, stockKeys, type IngredientDetail as Detail } from './api';
import { movementColumns } from './columns';
import { stockValue } from './forms';
import { t } from './i18n';
import { AdjustDialog, ReceiveDialog, stockSource, WasteDialog } from './StockDialogs';

export default function IngredientDetail({ page }: PageProps) {
  useEvents(stockEvents.detail.topics, stockEvents.detail.caches);
  const { id = '' } = useParams();
  const detail = useQuery({ queryKey: stockKeys.detail(id), queryFn: () => stockApi.detail(id) });
  let body;
  if (detail.isPending) body = <div className="table-state"><Spinner /></div>;
  else if (detail.isError) body = <ErrorPanel message={t('Could not load the ingredient')} onRetry={() => void detail.refetch()} />;
  else body = <Loaded d={detail.data} />;
  return (
    <div className="page">
      <div className="page-header">
        <h1>
          {t(page.title as ShellKey)}
          {detail.data && <span className="muted"> · <span dir="auto">{detail.data.name}</span></span>}
        </h1>
        <div className="page-actions"><Link className="btn" to="/inventory">{t('Back to Inventory')}</Link></div>
      </div>
      {body}
    </div>
  );
}

function Loaded({ d }: { d: Detail }) {
  const [action, setAction] = useState<'receive' | 'adjust' | 'waste' | null>(null);
  // The overview's rows of this ingredient (its stock at each location), and the locations to pick.
  const stock = useQuery({
    queryKey: stockKeys.detailStock(d.id, d.name),
    queryFn: async () => {
      const o = await loadOverview({ q: d.name });
      return { ...o, rows: o.rows.filter((r) => r.id === d.id) };
    },
  });
  const movements = useQuery({
    queryKey: stockKeys.movements(DETAIL, { ingredient_id: d.id }),
    queryFn: () => stockApi.movements({ ingredient_id: d.id }),
  });
  const fixed = { id: d.id, name: d.name, unit: d.unit, avg_cost: d.avg_cost };
  const source = stockSource(stock);
  const close = () => setAction(null);
  return (
    <div className="stack">
      <div className="row-actions">
        <button type="button" className="btn" onClick={() => setAction('receive')}>{t('Receive')}</button>
        <button type="button" className="btn" onClick={() => setAction('adjust')}>{t('Adjust')}</button>
        <button type="button" className="btn" onClick={() => setAction('waste')}>{t('Waste')}</button>
      </div>
      <div className="kpi-grid" data-testid="ingredient-cards">
        <KpiCard label={t('On Hand')} value={<span data-testid="on-hand">{number(d.on_hand, 4)}</span>} hint={d.unit} />
        <KpiCard label={t('Reserved')} value={number(d.reserved, 4)} hint={d.unit} />
        <KpiCard label={t('Available')} value={<span data-testid="available">{number(d.available, 2)}</span>} hint={d.unit} />
        <KpiCard label={t('Reorder Point')} value={number(d.reorder_point, 4)} hint={d.unit} />
      </div>
      <Card>
        <dl className="form-grid facts">
          <div><dt className="kpi-label">{t('Stock Value')}</dt><dd>{money(stockValue(d.on_hand, d.avg_cost))}</dd></div>
          <div><dt className="kpi-label">{t('Average Cost')}</dt><dd>{unitMoney(d.avg_cost)}</dd></div>
          <div><dt className="kpi-label">{t('Supplier')}</dt><dd dir="auto">{d.supplier_name ?? '—'}</dd></div>
          <div><dt className="kpi-label">{t('Category')}</dt><dd dir="auto">{d.category ?? '—'}</dd></div>
          <div><dt className="kpi-label">{t('SKU')}</dt><dd dir="auto">{d.sku ?? '—'}</dd></div>
        </dl>
      </Card>
      <Card title={t('Stock by Location')}>
        {stock.isError ? <ErrorPanel message={t('Could not load the stock by location')} onRetry={() => void stock.refetch()} /> : (
          <DataTable loading={stock.isPending} rows={(stock.data?.rows ?? []).filter((r) => r.location_id)}
            rowKey={(r) => r.location_id!} emptyText={t('Not held at any location')} columns={[
              { key: 'loc', header: t('Location'), render: (r) => <span dir="auto">{r.location_name}</span> },
              { key: 'on', header: t('On Hand'), align: 'end', render: (r) => number(r.on_hand, 4) },
              { key: 'res', header: t('Reserved'), align: 'end', render: (r) => number(r.reserved, 4) },
              { key: 'transit', header: t('In Transit'), align: 'end', render: (r) => number(r.in_transit, 4) },
              { key: 'status', header: t('Status'), render: (r) => <StatusBadge status={r.status} /> },
            ]} />
        )}
      </Card>
      <Card title={t('Batches')}>
        <DataTable rows={d.batches} rowKey={(b) => b.id} emptyText={t('No batches in stock')} columns={[
          { key: 'no', header: t('Batch'), render: (b) => <span dir="auto">{b.batch_no ?? '—'}</span> },
          { key: 'loc', header: t('Location'), render: (b) => <span dir="auto">{b.location_name ?? '—'}</span> },
          { key: 'qty', header: t('Quantity'), align: 'end', render: (b) => number(b.quantity, 4) },
          { key: 'exp', header: t('Expiry'), render: (b) => (
            <>{dateOnly(b.expires_at)}{b.is_blocked && <> <StatusBadge status="blocked" /></>}</>
          ) },
        ]} />
      </Card>
      <Card title={t('Movement History')}>
        <ListView query={movements} loadError={t('Could not load movements')} columns={movementColumns()}
          rowKey={(m) => String(m.id)} emptyText={t('No movements')} />
      </Card>
      <ReceiveDialog open={action === 'receive'} onClose={close} source={source} fixed={fixed} />
      <AdjustDialog open={action === 'adjust'} onClose={close} source={source} fixed={fixed} />
      <WasteDialog open={action === 'waste'} onClose={close} source={source} fixed={fixed} />
    </div>
  );
}
