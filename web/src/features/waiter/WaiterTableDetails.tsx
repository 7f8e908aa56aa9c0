import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { errorText } from '../../api/errors';
import { StatusBadge } from '../../components/StatusBadge';
import { useSubmit } from '../../components/submit';
import { useEvents } from '../../events/useEvents';
import { elapsed, money } from '../../format';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { ViewState } from '../../components/ViewState';
import { waiterApi, waiterEvents, waiterKeys } from './api';
import { Guarded, WaiterFrame, useTableOrder } from './WaiterFrame';
import { t } from './i18n';

const MAX_GUESTS = 20;
// The table status route takes either code.
const tableCodes = ['restaurant.edit', 'orders.edit'];

const shapes = { square: 'Square', round: 'Round', booth: 'Booth', bar: 'Bar', long: 'Long' } as const;
const shapeText = (shape: string) => (shape in shapes ? t(shapes[shape as keyof typeof shapes]) : shape);

// One table: open an order for its guests, or the current order's figures and the ways into it; and
// the table's own status.
export default function WaiterTableDetails({ page }: PageProps) {
  const id = useParams().id ?? '';
  const ev = waiterEvents.table(id);
  useEvents(ev.topics, ev.caches);
  const navigate = useNavigate();
  const qc = useQueryClient();
  const { table } = useTableOrder(id, false);
  const [guests, setGuests] = useState(2);
  const base = `/waiter/table/${encodeURIComponent(id)}`;
  const refresh = () => qc.invalidateQueries({ queryKey: ['tables'] });

  const open = useSubmit(async () => {
    await waiterApi.open(id, guests);
    void refresh();
    void qc.invalidateQueries({ queryKey: waiterKeys.table(id) });
    navigate(`${base}/add-items`);
  });
  const setStatus = useSubmit(async (status: 'cleaning' | 'available') => {
    await waiterApi.setTableStatus(id, status);
    await refresh();
    await table.refetch();
    toast.success(status === 'cleaning' ? t('Table marked dirty') : t('Table closed'));
    if (status === 'available') navigate('/waiter/tables');
  });
  const run = <A extends unknown[]>(s: { run: (...a: A) => Promise<boolean> }, ...a: A) =>
    void s.run(...a).catch((e: unknown) => toast.error(errorText(e)));

  const tb = table.data;
  const o = tb?.current_order ?? null;
  return (
    <WaiterFrame title={page.title} back="/waiter/tables">
      {!tb ? (
        <ViewState query={table} loadError={t('Could not load the table')} loadingText={t('Loading the table')} />
      ) : (
        <>
          <section className="w-card">
            <div className="w-card-head">
              <h2 dir="auto">{tb.name}</h2>
              <StatusBadge status={tb.status} />
            </div>
            <dl className="w-facts">
              <div><dt>{t('Shape')}</dt><dd>{shapeText(tb.shape)}</dd></div>
              <div><dt>{t('Capacity')}</dt><dd>{tb.capacity}</dd></div>
              <div><dt>{t('Section')}</dt><dd dir="auto">{tb.section_name ?? '—'}</dd></div>
              <div><dt>{t('Floor')}</dt><dd dir="auto">{tb.floor_name ?? '—'}</dd></div>
            </dl>
          </section>

          {o ? (
            <section className="w-card" data-testid="current-order">
              <div className="w-card-head">
                <h2 dir="ltr">#{o.order_no}</h2>
                <StatusBadge status={o.order_status} />
              </div>
              <dl className="w-facts">
                <div><dt>{t('Open for')}</dt><dd>{elapsed(o.opened_at)}</dd></div>
                <div><dt>{t('Guests')}</dt><dd>{o.guest_count ?? '—'}</dd></div>
                <div><dt>{t('Total')}</dt><dd dir="ltr" data-testid="order-total">{money(o.total)}</dd></div>
              </dl>
              <div className="w-actions">
                <Guarded code="orders.edit">
                  {(ok, by) => ok
                    ? <Link className="btn btn-primary" to={`${base}/add-items`}>{t('Add Items')}</Link>
                    : <button type="button" className="btn btn-primary" disabled aria-describedby={by}>{t('Add Items')}</button>}
                </Guarded>
                <Link className="btn" to={`${base}/order`}>{t('View Order')}</Link>
                <Guarded code="payment.collect">
                  {(ok, by) => ok
                    ? <Link className="btn" to={`${base}/payment`}>{t('Bill & Pay')}</Link>
                    : <button type="button" className="btn" disabled aria-describedby={by}>{t('Bill & Pay')}</button>}
                </Guarded>
              </div>
            </section>
          ) : (
            <section className="w-card">
              <p className="muted">{t('No open order on this table')}</p>
              <div className="stepper" role="group" aria-label={t('Guests')}>
                <button type="button" className="btn" aria-label={t('Fewer guests')} disabled={guests <= 1}
                  onClick={() => setGuests(guests - 1)}>−</button>
                <span data-testid="guests">{guests} {guests === 1 ? t('guest') : t('guests')}</span>
                <button type="button" className="btn" aria-label={t('More guests')} disabled={guests >= MAX_GUESTS}
                  onClick={() => setGuests(guests + 1)}>+</button>
              </div>
              <Guarded code={['orders.create', 'orders.edit']}>
                {(ok, by) => (
                  <button type="button" className="btn btn-primary btn-block" disabled={!ok || open.busy} aria-describedby={by}
                    onClick={() => run(open)}>
                    {t('Open Order')}
                  </button>
                )}
              </Guarded>
            </section>
          )}

          <section className="w-card">
            <h3>{t('Table Status')}</h3>
            <div className="w-actions">
              <Guarded code={tableCodes} any>
                {(ok, by) => (
                  <button type="button" className="btn" disabled={!ok || setStatus.busy || tb.status === 'cleaning'}
                    aria-describedby={by} onClick={() => run(setStatus, 'cleaning')}>
                    {t('Mark Dirty')}
                  </button>
                )}
              </Guarded>
              <Guarded code={tableCodes} any>
                {(ok, by) => (
                  <button type="button" className="btn" disabled={!ok || setStatus.busy} aria-describedby={by}
                    onClick={() => run(setStatus, 'available')}>
                    {t('Close Table')}
                  </button>
                )}
              </Guarded>
            </div>
          </section>
        </>
      )}
    </WaiterFrame>
  );
}
