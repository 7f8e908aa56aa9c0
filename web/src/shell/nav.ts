import type { ComponentType } from 'react';
import {
  IconCustomers, IconDashboard, IconEmployees, IconInventory, IconKitchen, IconOrders, IconPos, IconProducts,
  IconPurchases, IconReports, IconSettings, IconSuppliers, IconTable,
} from '../ui/icons';

export interface NavChild {
  label: string;
  path: string;
  code: string;
}

export interface NavEntry extends NavChild {
  icon: ComponentType<{ size?: number }>;
  children?: NavChild[];
}

const reports = 'reports.view';
const sv = 'settings.view';
const se = 'settings.edit';

export const navEntries: NavEntry[] = [
  { label: 'Dashboard', path: '/dashboard', code: 'dashboard.view', icon: IconDashboard },
  {
    label: 'Restaurant', path: '/restaurant/table-map', code: 'restaurant.view', icon: IconTable,
    children: [
      { label: 'Table Map', path: '/restaurant/table-map', code: 'restaurant.view' },
      { label: 'Floor Plan', path: '/restaurant/floor-plan', code: 'layout.edit' },
      { label: 'Reservations', path: '/restaurant/reservations', code: 'reservations.view' },
    ],
  },
  {
    label: 'POS', path: '/pos', code: 'pos.view', icon: IconPos,
    children: [
      { label: 'Take Order', path: '/pos', code: 'pos.view' },
      { label: 'Cashier', path: '/pos/cashier', code: 'pos.view' },
    ],
  },
  { label: 'Orders', path: '/orders', code: 'orders.view', icon: IconOrders },
  { label: 'Products', path: '/products', code: 'products.view', icon: IconProducts },
  {
    label: 'Inventory', path: '/inventory', code: 'inventory.view', icon: IconInventory,
    children: [
      { label: 'Overview', path: '/inventory', code: 'inventory.view' },
      { label: 'Stock Count', path: '/inventory/stock-count', code: 'inventory.view' },
      { label: 'Adjustments', path: '/inventory/adjustments', code: 'inventory.adjust' },
      { label: 'Waste', path: '/inventory/waste', code: 'inventory.waste' },
      { label: 'Transfers', path: '/inventory/transfers', code: 'inventory.transfer' },
    ],
  },
  {
    label: 'Purchases', path: '/purchases', code: 'purchases.view', icon: IconPurchases,
    children: [
      { label: 'Purchase Orders', path: '/purchases', code: 'purchases.view' },
      { label: 'Invoices', path: '/purchases/invoices', code: 'purchases.view' },
      { label: 'Payments', path: '/purchases/payments', code: 'supplier_payment.create' },
      { label: 'Returns', path: '/purchases/returns', code: 'purchases.view' },
      { label: 'Aging', path: '/purchases/aging', code: reports },
    ],
  },
  { label: 'Customers', path: '/customers', code: 'customers.view', icon: IconCustomers },
  { label: 'Suppliers', path: '/suppliers', code: 'suppliers.view', icon: IconSuppliers },
  { label: 'Employees', path: '/employees', code: 'employees.view', icon: IconEmployees },
  {
    label: 'Kitchen', path: '/kitchen/kds', code: 'kitchen.view', icon: IconKitchen,
    children: [
      { label: 'KDS', path: '/kitchen/kds', code: 'kitchen.view' },
      { label: 'Prep Station', path: '/kitchen/prep-station', code: 'kitchen.view' },
      { label: 'Pickup Board', path: '/kitchen/pickup-board', code: 'kitchen.view' },
    ],
  },
  {
    label: 'Reports', path: '/reports/sales', code: reports, icon: IconReports,
    children: [
      { label: 'Sales', path: '/reports/sales', code: reports },
      { label: 'Purchases', path: '/reports/purchases', code: reports },
      { label: 'Inventory & Waste', path: '/reports/inventory-waste', code: reports },
      { label: 'Employee Performance', path: '/reports/employee-performance', code: reports },
    ],
  },
  {
    label: 'Settings', path: '/settings/general', code: sv, icon: IconSettings,
    children: [
      { label: 'General', path: '/settings/general', code: sv },
      { label: 'Restaurant Profile', path: '/settings/restaurant-profile', code: se },
      { label: 'Dining Options', path: '/settings/dining-options', code: se },
      { label: 'POS', path: '/settings/pos', code: se },
      { label: 'Kitchen / KDS', path: '/settings/kitchen', code: se },
      { label: 'Payments & Taxes', path: '/settings/payments-taxes', code: se },
      { label: 'Devices & Printers', path: '/settings/devices-printers', code: se },
      { label: 'Notifications', path: '/settings/notifications', code: se },
      { label: 'Integrations', path: '/settings/integrations', code: sv },
      { label: 'AI', path: '/settings/ai', code: sv },
    ],
  },
];

// Highlighted on its own path, or below one of its children's paths; only then are the children listed.
export function entryActive(entry: NavEntry, path: string): boolean {
  if (entry.path === path) return true;
  return (entry.children ?? []).some((c) => path.startsWith(c.path));
}

export const SIDEBAR_KEY = 'mrv.sidebar.collapsed';

interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function storage(): StorageLike | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

export function readCollapsed(s: StorageLike | undefined = storage()): boolean {
  try {
    return s?.getItem(SIDEBAR_KEY) === '1';
  } catch {
    return false;
  }
}

export function writeCollapsed(collapsed: boolean, s: StorageLike | undefined = storage()): void {
  try {
    s?.setItem(SIDEBAR_KEY, collapsed ? '1' : '0');
  } catch {
    // a full or forbidden storage only loses the preference
  }
}
