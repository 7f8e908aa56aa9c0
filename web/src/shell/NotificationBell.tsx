import { useQuery } from '@tanstack/react-query';
import { Link } from 'react-router-dom';
import { useDisclosure } from '../components/menu';
import { notificationKeys, notificationsApi, unreadCount } from '../features/notifications/api';
import { t } from '../i18n';
import { IconBell } from '../ui/icons';

export const HEADER_POLL_MS = 30_000;

// A disclosure, not a menu: the panel holds plain text and one link.
export function NotificationBell() {
  const d = useDisclosure();
  // A failed poll keeps the last list.
  const { data } = useQuery({
    queryKey: notificationKeys.header(),
    queryFn: () => notificationsApi.list({ per_page: 8 }),
    refetchInterval: HEADER_POLL_MS,
    refetchIntervalInBackground: true,
    staleTime: 0,
    retry: false,
  });
  const items = Array.isArray(data?.data) ? data!.data : [];
  const unread = unreadCount(items);
  return (
    <div className="menu-anchor" ref={d.anchorRef}>
      <button type="button" className="icon-button bell" {...d.buttonProps}
        aria-label={`${t('Notifications')}: ${unread} ${t('unread')}`}>
        <IconBell size={20} />
        {unread > 0 && <span className="bell-badge" aria-hidden="true">{unread}</span>}
      </button>
      {d.open && (
        <div className="menu menu-wide" {...d.panelProps}>
          {items.length === 0 ? (
            <div className="menu-empty muted">{t('No notifications')}</div>
          ) : (
            <ul className="menu-notes">
              {items.slice(0, 6).map((n) => (
                <li key={n.id} className={`menu-note${n.read_at ? '' : ' unread'}`}>
                  <div className="menu-note-title" dir="auto">{n.title}</div>
                  {n.body && <div className="menu-note-body muted" dir="auto">{n.body}</div>}
                </li>
              ))}
            </ul>
          )}
          <Link to="/waiter/notifications" className="menu-item menu-footer" onClick={() => d.close(false)}>
            {t('View all notifications')}
          </Link>
        </div>
      )}
    </div>
  );
}
