// The lifecycle actions of one order, each shown only when the user's codes and the order's state
// allow it; every button is disabled while its request runs.
import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { errorText } from '../../api/errors';
import { useCan } from '../../auth/session';
import { ConfirmDialog } from '../../components/Dialogs';
import { useSubmit } from '../../components/submit';
import { toast } from '../../ui/toast';
import { orderKeys, type Order } from '../../shared/orders/api';
import { lifecycleActions, ordersApi } from './api';
import { t } from './i18n';

export function OrderActions({ order: o }: { order: Order }) {
  const qc = useQueryClient();
  const can = useCan();
  const [confirming, setConfirming] = useState(false);
  const shown = lifecycleActions(o, can);
  const refresh = () => Promise.all([
    qc.invalidateQueries({ queryKey: orderKeys.detail(o.id) }),
    qc.invalidateQueries({ queryKey: orderKeys.all }),
  ]);
  const act = useSubmit(async (call: () => Promise<unknown>) => {
    try {
      await call();
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      await refresh();
    }
  });
  const button = (label: string, call: () => Promise<unknown>, testid: string) => (
    <button type="button" className="btn" disabled={act.busy} data-testid={testid} onClick={() => void act.run(call)}>
      {label}
    </button>
  );
  if (shown.size === 0) return null;
  return (
    <div className="page-actions" data-testid="order-actions">
      {shown.has('fire') && button(t('Send to Kitchen'), () => ordersApi.fire(o.id), 'action-fire')}
      {shown.has('hold') && button(t('Hold'), () => ordersApi.hold(o.id), 'action-hold')}
      {shown.has('resume') && button(t('Resume'), () => ordersApi.unhold(o.id), 'action-resume')}
      {shown.has('reopen') && button(t('Reopen'), () => ordersApi.reopen(o.id), 'action-reopen')}
      {shown.has('cancel') && (
        <button type="button" className="btn btn-danger" disabled={act.busy} data-testid="action-cancel"
          onClick={() => setConfirming(true)}>
          {t('Cancel Order')}
        </button>
      )}
      <ConfirmDialog open={confirming} title={t('Cancel Order')} message={t('Cancel this order?')} danger
        confirmLabel={t('Cancel Order')}
        onConfirm={async () => {
          try {
            await ordersApi.cancel(o.id, 'Cancelled from order detail');
          } finally {
            await refresh();
          }
          setConfirming(false);
        }}
        onClose={() => setConfirming(false)} />
    </div>
  );
}
