import { useQuery } from '@tanstack/react-query';
import { Link } from 'react-router-dom';
import { ListView } from '../../components/ListPage';
import { StatusBadge } from '../../components/StatusBadge';
import { useEvents } from '../../events/useEvents';
import { elapsed, money } from '../../format';
import type { PageProps } from '../../pages';
import type { ListPayload } from '../../api/client';
import type { Order } from '../../shared/orders/api';
import { activeOrders, orderLink, waiterApi, waiterEvents, waiterKeys } from './api';
import { WaiterFrame } from './WaiterFrame';
import { t } from './i18n';

// The orders still being served; a tap opens the table's order page.
export default function WaiterOrders({ page }: PageProps) {
  useEvents(waiterEvents.orders.topics, waiterEvents.orders.caches);
  const query = useQuery({
    queryKey: waiterKeys.orders(),
    queryFn: waiterApi.orders,
    select: (r: ListPayload<Order>): Order[] => activeOrders(r.data ?? []),
  });
  return (
    <WaiterFrame title={page.title} back="/waiter/tables" nav>
      <ListView<Order> query={query} loadError={t('Could not load orders')} emptyText={t('No active orders')}
        loadingText={t('Loading orders')}>
        {(rows) => (
          <ul className="table-cards single">
            {rows.map((o) => (
              <li key={o.id}>
                <Link to={orderLink(o)} className="table-card" data-testid="order-card">
                  <span className="table-card-head">
                    <strong dir="ltr">#{o.order_no}</strong>
                    <StatusBadge status={o.status} />
                    <span className="grow" />
                    <span dir="ltr">{money(o.total)}</span>
                  </span>
                  <span className="muted small">
                    {o.table_name ? <span dir="auto">{o.table_name}</span> : t('No table')}
                    {o.guest_count ? <> · {o.guest_count} {o.guest_count === 1 ? t('guest') : t('guests')}</> : null}
                    {' · '}{elapsed(o.opened_at)}
                  </span>
                </Link>
              </li>
            ))}
          </ul>
        )}
      </ListView>
    </WaiterFrame>
  );
}
