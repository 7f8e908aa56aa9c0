import { useEffect, useRef, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useNavigate } from 'react-router-dom';
import { api, type ListPayload } from '../api/client';
import { t } from '../i18n';
import { IconBell } from '../ui/icons';

export interface NotificationItem {
  id: string;
  title?: string;
  body?: string | null;
  read_at?: string | null;
}

export const HEADER_POLL_MS = 30_000;

export function unreadCount(items: readonly NotificationItem[]): number {
  return items.filter((n) => !n.read_at).length;
}

export function useClickOutside(open: boolean, close: () => void) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, close]);
  return ref;
}

export function NotificationBell() {
  const [open, setOpen] = useState(false);
  const navigate = useNavigate();
  const ref = useClickOutside(open, () => setOpen(false));
  // A failed poll keeps the last list.
  const { data } = useQuery({
    queryKey: ['notifications', 'header'],
    queryFn: () => api.get<ListPayload<NotificationItem>>('/notifications', { per_page: 8 }),
    refetchInterval: HEADER_POLL_MS,
    refetchIntervalInBackground: true,
    staleTime: 0,
    retry: false,
  });
  const items = Array.isArray(data?.data) ? data!.data : [];
  const unread = unreadCount(items);
  return (
    <div className="menu-anchor" ref={ref}>
      <button type="button" className="icon-button bell" onClick={() => setOpen((o) => !o)} aria-haspopup="menu"
        aria-expanded={open} aria-label={`${t('Notifications')}: ${unread} ${t('unread')}`}>
        <IconBell size={20} />
        {unread > 0 && <span className="bell-badge">{unread}</span>}
      </button>
      {open && (
        <div className="menu menu-wide" role="menu">
          {items.length === 0 ? (
            <div className="menu-empty muted">{t('No notifications')}</div>
          ) : (
            items.slice(0, 6).map((n) => (
              <div key={n.id} className={`menu-note${n.read_at ? '' : ' unread'}`}>
                <div className="menu-note-title">{n.title}</div>
                {n.body && <div className="menu-note-body muted">{n.body}</div>}
              </div>
            ))
          )}
          <button type="button" role="menuitem" className="menu-item menu-footer"
            onClick={() => { setOpen(false); navigate('/waiter/notifications'); }}>
            {t('View all notifications')}
          </button>
        </div>
      )}
    </div>
  );
}
