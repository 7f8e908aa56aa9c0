import type { ComponentType } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { errorText } from '../../api/errors';
import { ListView } from '../../components/ListPage';
import { WaiterNav, WaiterTopBar } from '../../components/WaiterTopBar';
import { useSubmit } from '../../components/submit';
import { useEvents } from '../../events/useEvents';
import type { PageProps } from '../../pages';
import { IconBell, IconCalendar, IconClock, IconInventory, IconOrders, IconSuppliers } from '../../ui/icons';
import { toast } from '../../ui/toast';
import { notificationEvents, notificationKeys, notificationsApi, unreadCount, type Notification } from './api';
import { t } from './i18n';

const icons: Record<string, ComponentType<{ size?: number }>> = {
  low_stock: IconInventory,
  inventory_expiry: IconClock,
  new_reservation: IconCalendar,
  order_delay: IconClock,
  invoice_review: IconOrders,
  order_new: IconOrders,
  recv: IconSuppliers,
};

export function iconFor(kind: string | undefined) {
  return (kind && Object.prototype.hasOwnProperty.call(icons, kind) && icons[kind]) || IconBell;
}

// The handheld list of notifications: tap an unread one to mark it read, "Mark all" while any is.
export default function WaiterNotifications({ page }: PageProps) {
  const qc = useQueryClient();
  useEvents(notificationEvents.topics, notificationEvents.caches);
  const query = useQuery({ queryKey: notificationKeys.list(), queryFn: () => notificationsApi.list() });
  const items = query.data?.data ?? [];
  const unread = unreadCount(items);
  // Each action refreshes every notifications view (the header bell too) and shows its failure.
  const act = (call: () => Promise<unknown>) => async () => {
    try {
      await call();
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      await qc.invalidateQueries({ queryKey: notificationKeys.all });
    }
  };
  const markAll = useSubmit(act(() => notificationsApi.markAll()));
  const markOne = useSubmit((id: string) => act(() => notificationsApi.markRead(id))());
  return (
    <div className="waiter-page with-nav">
      {/* The header bell of the back office leads here too: back returns to where the user came from. */}
      <WaiterTopBar title={page.title} back={{ history: true, fallback: '/waiter/more' }} />
      <main className="waiter-body">
        <div className="note-toolbar">
          <span className="muted" data-testid="unread-count">{unread} {t('unread')}</span>
          {unread > 0 && (
            <button type="button" className="btn btn-small" disabled={markAll.busy} onClick={() => void markAll.run()}>
              {t('Mark all')}
            </button>
          )}
        </div>
        <ListView<Notification> query={query} loadError={t('Could not load notifications')} emptyText={t('No notifications')}
          loadingText={t('Loading notifications')}>
          {(rows) => (
            <ul className="note-list">
              {rows.map((n) => {
                const Icon = iconFor(n.kind);
                const content = (
                  <>
                    <span className="note-icon"><Icon size={20} /></span>
                    <span className="note-text">
                      <span className="note-title" dir="auto">{n.title}</span>
                      {n.body && <span className="note-body muted" dir="auto">{n.body}</span>}
                    </span>
                    <span className="note-state muted">{n.read_at ? t('Read') : ''}</span>
                  </>
                );
                return (
                  <li key={n.id}>
                    {n.read_at ? <div className="note">{content}</div> : (
                      <button type="button" className="note unread" disabled={markOne.busy}
                        onClick={() => void markOne.run(n.id)}>
                        {content}
                        <span className="sr-only">{t('Mark as read')}</span>
                      </button>
                    )}
                  </li>
                );
              })}
            </ul>
          )}
        </ListView>
      </main>
      <WaiterNav />
    </div>
  );
}
