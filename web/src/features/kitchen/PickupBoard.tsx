import { useQuery } from '@tanstack/react-query';
import { ErrorPanel } from '../../components/Panels';
import { useEvents } from '../../events/useEvents';
import { dateTime, money } from '../../format';
import { t as translate } from '../../i18n';
import { customerLabel } from '../../i18n/labels';
import type { PageProps } from '../../pages';
import { Spinner } from '../../ui/Spinner';
import { POLL_MS, kitchenApi, pickupColumn, pickupEvents, pickupKeys, type PickupColumn, type PickupRow } from './api';
import { columnsStyle } from './Board';
import { t } from './i18n';

const columns: { key: PickupColumn; title: () => string }[] = [
  { key: 'ready', title: () => t('Ready for Pickup') },
  { key: 'picked', title: () => translate('Picked Up') },
  { key: 'out', title: () => t('Out for Delivery') },
];

// Takeaway and delivery orders by where they stand, for the counter and the drivers.
export default function PickupBoard({ page }: PageProps) {
  useEvents(pickupEvents.topics, pickupEvents.caches);
  const query = useQuery({ queryKey: pickupKeys.board(), queryFn: kitchenApi.pickup, refetchInterval: POLL_MS });
  return (
    <div className="page">
      <div className="page-header"><h1>{translate(page.title)}</h1></div>
      {query.isPending ? (
        <div className="table-state" data-state="loading"><Spinner /></div>
      ) : query.isError ? (
        <div data-state="error">
          <ErrorPanel message={t('Could not load the pickup board')} onRetry={() => void query.refetch()} />
        </div>
      ) : (
        <div data-state="board" style={columnsStyle}>
          {columns.map((c) => {
            const rows = query.data.filter((r) => pickupColumn(r.status) === c.key);
            return (
              <section key={c.key} data-testid={`pickup-${c.key}`} style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
                <h2 style={{ margin: 0, fontSize: 16 }}>{c.title()} <span className="muted">({rows.length})</span></h2>
                {rows.length === 0 ? <p className="muted small" style={{ margin: 0 }}>{t('No orders')}</p>
                  : rows.map((r) => <PickupCard key={r.order_id} row={r} />)}
              </section>
            );
          })}
        </div>
      )}
    </div>
  );
}

function PickupCard({ row: r }: { row: PickupRow }) {
  return (
    <article className="card" data-testid="pickup-card" data-order={r.order_id} style={{ padding: 12, display: 'grid', gap: 4 }}>
      <strong dir="ltr">#{r.order_no}</strong>
      <bdi dir="auto">{customerLabel(r.customer_name)}</bdi>
      <span className="small">{t('Total')}: {money(r.total)}</span>
      {r.pickup_time && <span className="small muted">{t('Pickup time')}: {dateTime(r.pickup_time)}</span>}
      {r.delivery_eta && <span className="small muted">{t('ETA')}: {dateTime(r.delivery_eta)}</span>}
      {r.driver_name && <span className="small muted">{t('Driver')}: <bdi dir="auto">{r.driver_name}</bdi></span>}
    </article>
  );
}
