// The floor's tables as every page that seats or serves them reads them, and their query keys (beginning
// with "tables" and "layout", the caches their events refresh).
import { api } from '../../api/client';

export interface CurrentOrder {
  id: string;
  order_no: string;
  order_status: string;
  total: string;
  guest_count: number | null;
  server_name: string | null;
  opened_at: string;
}

export interface Table {
  id: string;
  section_id: string;
  section_name: string | null;
  floor_name: string | null;
  name: string;
  capacity: number;
  shape: string;
  status: string;
  pos_x: number;
  pos_y: number;
  width: number;
  height: number;
  rotation: number;
  version: number;
  current_order: CurrentOrder | null;
  guests: number | null;
  server_name: string | null;
  opened_at: string | null;
  current_total: string | null;
}

export const TABLES = 'tables';
export const LAYOUT = 'layout';

export const floorKeys = {
  tables: () => [TABLES, 'list'] as const,
  layout: (sectionId: string) => [LAYOUT, sectionId] as const,
};

export const tableList = () => api.get<Table[]>('/restaurant/tables');
