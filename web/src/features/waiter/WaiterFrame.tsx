// The frame of the handheld pages and what they all read: the page, a control its role may not use,
// and the table with its open order.
import { useId, type ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useCan } from '../../auth/session';
import { WaiterNav, WaiterTopBar, type Back } from '../../components/WaiterTopBar';
import { waiterApi, waiterKeys } from './api';
import { t } from './i18n';
import './waiter.css';

export function WaiterFrame({ title, back, nav, actions, bar, children }: {
  title: string; back: Back; nav?: boolean; actions?: ReactNode; bar?: ReactNode; children: ReactNode;
}) {
  return (
    <div className={`waiter-page${nav ? ' with-nav' : ''}${bar ? ' with-bar' : ''}`}>
      <WaiterTopBar title={title} back={back} actions={actions} />
      <main className="waiter-body">{children}</main>
      {bar && <div className="waiter-bar">{bar}</div>}
      {nav && <WaiterNav />}
    </div>
  );
}

// A control the signed-in role may lack: shown disabled with the reason under it, never a refusal
// after the tap. Every code is needed, or with `any` one of them; `quiet` leaves the reason to one
// note on the page.
export function Guarded({ code, any, quiet, children }: { code: string | string[]; any?: boolean; quiet?: boolean;
  children: (allowed: boolean, describedBy: string | undefined) => ReactNode }) {
  const can = useCan();
  const id = useId();
  const codes = Array.isArray(code) ? code : [code];
  const allowed = any ? codes.some((c) => can(c)) : codes.every((c) => can(c));
  if (allowed) return <>{children(true, undefined)}</>;
  return (
    <span className="guarded">
      {children(false, quiet ? undefined : id)}
      {!quiet && <span id={id} className="guard-reason">{t('Your role does not allow this')}</span>}
    </span>
  );
}

// The table, and its current order once the table names one.
export function useTableOrder(tableId: string, withOrder = true) {
  const table = useQuery({ queryKey: waiterKeys.table(tableId), queryFn: () => waiterApi.table(tableId) });
  const orderId = table.data?.current_order?.id ?? '';
  const order = useQuery({
    queryKey: waiterKeys.order(orderId),
    queryFn: () => waiterApi.order(orderId),
    enabled: withOrder && orderId !== '',
  });
  return { table, order, orderId };
}
