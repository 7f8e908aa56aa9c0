// The floor area: tables, the layout, reservations and the waitlist. Every query key begins with the
// cache name its events refresh ("tables", "layout", "reservations", "waitlist").
import { api } from '../../api/client';
import { LAYOUT, TABLES, tableList, type Table } from '../../shared/floor/api';

export { floorKeys, LAYOUT, TABLES, type Table } from '../../shared/floor/api';

export interface Section {
  id: string;
  floor_id: string;
  name: string;
  sort_order: number;
}

export interface Floor {
  id: string;
  name: string;
  sort_order: number;
  sections: Section[];
}

export interface LayoutFixture {
  id: string;
  section_id: string;
  kind: string;
  label: string | null;
  pos_x: number;
  pos_y: number;
  width: number;
  height: number;
  rotation: number;
}

export interface Layout {
  fixtures: LayoutFixture[] | null;
  floors: Floor[];
  section_id: string;
  tables: Table[] | null;
}

// A table as a layout save writes it.
export interface TableGeometry {
  id: string;
  pos_x: number;
  pos_y: number;
  width: number;
  height: number;
  rotation: number;
  shape: string;
  capacity: number;
}

export interface NewTableBody {
  section_id: string;
  name: string;
  capacity: number;
  shape: string;
  pos_x: number;
  pos_y: number;
}

export interface Reservation {
  id: string;
  guest_name: string;
  phone: string | null;
  party_size: number;
  table_id: string | null;
  table_name: string | null;
  section_pref: string | null;
  start_at: string;
  end_at: string;
  status: string;
  special_requests: string | null;
  occasion: string | null;
  source: string;
  customer_id: string | null;
  deposit_amount: string;
}

export interface NewReservation {
  guest_name: string;
  phone: string;
  party_size: number;
  start_at: string;
  section_pref: string;
  special_requests: string;
  source: string;
}

export interface TableSuggestion {
  id: string;
  name: string;
  capacity: number;
  shape: string;
  section: string;
}

export interface WaitlistEntry {
  id: string;
  guest_name: string;
  phone: string | null;
  party_size: number;
  table_pref: string | null;
  status: string;
  priority: number;
  quoted_wait_min: number | null;
  added_at: string;
}

export interface NewWaitlistEntry {
  guest_name: string;
  phone: string;
  party_size: number;
  quoted_wait_min: number | null;
}

export const RESERVATIONS = 'reservations';
export const WAITLIST = 'waitlist';

export const reservationKeys = {
  all: [RESERVATIONS] as const,
  day: (day: string) => [RESERVATIONS, 'day', day] as const,
  suggest: (partySize: number) => [RESERVATIONS, 'suggest', partySize] as const,
  waitlist: [WAITLIST] as const,
};

// Topic patterns and the caches they refresh.
export const tableMapEvents = { topics: ['order.*', 'table.*'], caches: [TABLES, LAYOUT] };
export const reservationEvents = { topics: ['reservation.*'], caches: [RESERVATIONS, WAITLIST] };

const id = (v: string) => encodeURIComponent(v);

export const floorApi = {
  tables: tableList,
  layout: (sectionId?: string) => api.get<Layout>('/restaurant/layout', { section_id: sectionId }),
  setStatus: (tableId: string, status: string) =>
    api.post<Table>(`/restaurant/tables/${id(tableId)}/state`, { status }),
  addTable: (body: NewTableBody) => api.post<Table>('/restaurant/tables', body),
  saveLayout: (body: { tables: TableGeometry[]; fixtures: LayoutFixture[] }) => api.put<void>('/restaurant/layout', body),
};

export const reservationsApi = {
  day: (day: string) => api.get<Reservation[]>('/reservations', { day }),
  create: (body: NewReservation) => api.post<Reservation>('/reservations', body),
  setStatus: (bookingId: string, status: string, reason = '') =>
    api.post<Reservation>(`/reservations/${id(bookingId)}/status`, { status, reason }),
  seat: (bookingId: string, tableId: string, guests: number) =>
    api.post<Reservation>(`/reservations/${id(bookingId)}/seat`, { table_id: tableId, guests }),
  suggest: (partySize: number) => api.get<TableSuggestion[]>('/reservations/suggest-tables', { party_size: partySize }),
  waitlist: () => api.get<WaitlistEntry[]>('/reservations/waitlist'),
  addWaitlist: (body: NewWaitlistEntry) => api.post<WaitlistEntry>('/reservations/waitlist', body),
  setWaitlistStatus: (entryId: string, status: string) =>
    api.post<WaitlistEntry>(`/reservations/waitlist/${id(entryId)}/status`, { status }),
};
