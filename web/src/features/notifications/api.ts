// The notifications area: its calls and query keys. Every key begins with the cache name that the
// area's event topics refresh ("notif"), so one invalidation reaches the page and the header bell.
import { api, type ListPayload } from '../../api/client';

export interface Notification {
  id: string;
  kind?: string;
  title?: string;
  body?: string | null;
  read_at?: string | null;
  created_at?: string;
}

export const NOTIF = 'notif';

export const notificationKeys = {
  all: [NOTIF] as const,
  list: () => [NOTIF, 'list'] as const,
  header: () => [NOTIF, 'header'] as const,
};

// Topic patterns of the events that change notifications, and the caches they refresh.
export const notificationEvents = { topics: ['notification.*'], caches: [NOTIF] };

export const notificationsApi = {
  list: (params?: { page?: number; per_page?: number }) => api.get<ListPayload<Notification>>('/notifications', params),
  markRead: (id: string) => api.post<void>(`/notifications/${encodeURIComponent(id)}/read`),
  markAll: () => api.post<void>('/notifications/read-all'),
};

export function unreadCount(items: readonly Notification[]): number {
  return items.filter((n) => !n.read_at).length;
}
