// Every client route with its page module (loaded on first use), layout, title and the code its
// page needs. The modules are listed literally so that the bundler gives each page its own chunk.
import type { ComponentType } from 'react';

export interface PageDef {
  path: string;
  name: string;
  title: string;
  layout: 'shell' | 'waiter';
  code: string;
  load: () => Promise<{ default: ComponentType<PageProps> }>;
}

// What every page module's default export receives.
export interface PageProps {
  page: PageDef;
}

export const pages: PageDef[] = [
  { path: '/dashboard', name: 'DashboardPage', title: 'Dashboard', layout: 'shell', code: 'dashboard.view', load: () => import('./features/dashboard/DashboardPage') },
  { path: '/manager', name: 'ManagerDashboard', title: 'Manager Dashboard', layout: 'shell', code: 'dashboard.view', load: () => import('./features/dashboard/ManagerDashboard') },
  { path: '/restaurant/table-map', name: 'TableMap', title: 'Table Map', layout: 'shell', code: 'restaurant.view', load: () => import('./features/restaurant/TableMap') },
  { path: '/restaurant/floor-plan', name: 'FloorPlan', title: 'Floor Plan', layout: 'shell', code: 'layout.edit', load: () => import('./features/restaurant/FloorPlan') },
  { path: '/restaurant/reservations', name: 'Reservations', title: 'Reservations', layout: 'shell', code: 'reservations.view', load: () => import('./features/restaurant/Reservations') },
  { path: '/pos', name: 'PosPage', title: 'Take Order', layout: 'shell', code: 'pos.view', load: () => import('./features/pos/PosPage') },
  { path: '/pos/cashier', name: 'CashierPos', title: 'Cashier', layout: 'shell', code: 'pos.view', load: () => import('./features/pos/CashierPos') },
  { path: '/orders', name: 'OrdersPage', title: 'Orders', layout: 'shell', code: 'orders.view', load: () => import('./features/orders/OrdersPage') },
  { path: '/orders/:id', name: 'OrderDetail', title: 'Order Details', layout: 'shell', code: 'orders.view', load: () => import('./features/orders/OrderDetail') },
  { path: '/products', name: 'ProductsPage', title: 'Products', layout: 'shell', code: 'products.view', load: () => import('./features/products/ProductsPage') },
  { path: '/products/new', name: 'ProductEdit', title: 'New Product', layout: 'shell', code: 'products.create', load: () => import('./features/products/ProductEdit') },
  { path: '/products/:id/edit', name: 'ProductEdit', title: 'Edit Product', layout: 'shell', code: 'products.edit', load: () => import('./features/products/ProductEdit') },
  { path: '/products/:id/configuration', name: 'ProductConfig', title: 'Product Configuration', layout: 'shell', code: 'products.view', load: () => import('./features/products/ProductConfig') },
  { path: '/products/modifier-groups', name: 'ModifierGroups', title: 'Modifier Groups', layout: 'shell', code: 'products.view', load: () => import('./features/products/ModifierGroups') },
  { path: '/inventory', name: 'InventoryPage', title: 'Inventory', layout: 'shell', code: 'inventory.view', load: () => import('./features/inventory/InventoryPage') },
  { path: '/inventory/ingredients/:id', name: 'IngredientDetail', title: 'Ingredient Details', layout: 'shell', code: 'inventory.view', load: () => import('./features/inventory/IngredientDetail') },
  { path: '/inventory/stock-count', name: 'StockCount', title: 'Stock Count', layout: 'shell', code: 'inventory.view', load: () => import('./features/inventory/StockCount') },
  { path: '/inventory/adjustments', name: 'Adjustments', title: 'Adjustments', layout: 'shell', code: 'inventory.adjust', load: () => import('./features/inventory/Adjustments') },
  { path: '/inventory/waste', name: 'Waste', title: 'Waste', layout: 'shell', code: 'inventory.waste', load: () => import('./features/inventory/Waste') },
  { path: '/inventory/transfers', name: 'Transfers', title: 'Transfers', layout: 'shell', code: 'inventory.transfer', load: () => import('./features/inventory/Transfers') },
  { path: '/purchases', name: 'PurchasesPage', title: 'Purchase Orders', layout: 'shell', code: 'purchases.view', load: () => import('./features/purchases/PurchasesPage') },
  { path: '/purchases/new', name: 'PurchaseNew', title: 'New Purchase Order', layout: 'shell', code: 'purchases.create', load: () => import('./features/purchases/PurchaseNew') },
  { path: '/purchases/:id/receive', name: 'PurchaseReceive', title: 'Receive Purchase Order', layout: 'shell', code: 'purchases.view', load: () => import('./features/purchases/PurchaseReceive') },
  { path: '/purchases/invoices', name: 'InvoicesPage', title: 'Invoices', layout: 'shell', code: 'purchases.view', load: () => import('./features/purchases/InvoicesPage') },
  { path: '/purchases/invoices/:id', name: 'InvoiceDetail', title: 'Invoice Details', layout: 'shell', code: 'purchases.view', load: () => import('./features/purchases/InvoiceDetail') },
  { path: '/purchases/payments', name: 'SupplierPayments', title: 'Supplier Payments', layout: 'shell', code: 'supplier_payment.create', load: () => import('./features/purchases/SupplierPayments') },
  { path: '/purchases/returns', name: 'PurchaseReturns', title: 'Purchase Returns', layout: 'shell', code: 'purchases.view', load: () => import('./features/purchases/PurchaseReturns') },
  { path: '/purchases/aging', name: 'AgingPage', title: 'Payables Aging', layout: 'shell', code: 'reports.view', load: () => import('./features/purchases/AgingPage') },
  // After the static /purchases/* paths.
  { path: '/purchases/:id', name: 'PurchaseDetail', title: 'Purchase Order Details', layout: 'shell', code: 'purchases.view', load: () => import('./features/purchases/PurchaseDetail') },
  { path: '/suppliers', name: 'SuppliersPage', title: 'Suppliers', layout: 'shell', code: 'suppliers.view', load: () => import('./features/suppliers/SuppliersPage') },
  { path: '/suppliers/:id', name: 'SupplierProfile', title: 'Supplier Profile', layout: 'shell', code: 'suppliers.view', load: () => import('./features/suppliers/SupplierProfile') },
  { path: '/customers', name: 'CustomersPage', title: 'Customers', layout: 'shell', code: 'customers.view', load: () => import('./features/customers/CustomersPage') },
  { path: '/customers/:id', name: 'CustomerProfile', title: 'Customer Profile', layout: 'shell', code: 'customers.view', load: () => import('./features/customers/CustomerProfile') },
  { path: '/employees', name: 'EmployeesPage', title: 'Employees', layout: 'shell', code: 'employees.view', load: () => import('./features/employees/EmployeesPage') },
  { path: '/employees/roles-permissions', name: 'RolesPermissions', title: 'Roles & Permissions', layout: 'shell', code: 'roles.view', load: () => import('./features/employees/RolesPermissions') },
  { path: '/kitchen/kds', name: 'KdsPage', title: 'Kitchen Display', layout: 'shell', code: 'kitchen.view', load: () => import('./features/kitchen/KdsPage') },
  { path: '/kitchen/prep-station', name: 'PrepStation', title: 'Prep Station', layout: 'shell', code: 'kitchen.view', load: () => import('./features/kitchen/PrepStation') },
  { path: '/kitchen/pickup-board', name: 'PickupBoard', title: 'Pickup Board', layout: 'shell', code: 'kitchen.view', load: () => import('./features/kitchen/PickupBoard') },
  { path: '/delivery/tasks', name: 'DeliveryTasks', title: 'Delivery Tasks', layout: 'shell', code: 'delivery.view', load: () => import('./features/delivery/DeliveryTasks') },
  { path: '/reports/sales', name: 'SalesReport', title: 'Sales Report', layout: 'shell', code: 'reports.view', load: () => import('./features/reports/SalesReport') },
  { path: '/reports/purchases', name: 'PurchasesReport', title: 'Purchases Report', layout: 'shell', code: 'reports.view', load: () => import('./features/reports/PurchasesReport') },
  { path: '/reports/inventory-waste', name: 'InventoryWasteReport', title: 'Inventory & Waste Report', layout: 'shell', code: 'reports.view', load: () => import('./features/reports/InventoryWasteReport') },
  { path: '/reports/employee-performance', name: 'EmployeePerformanceReport', title: 'Employee Performance Report', layout: 'shell', code: 'reports.view', load: () => import('./features/reports/EmployeePerformanceReport') },
  { path: '/settings/general', name: 'SettingsGeneral', title: 'General Settings', layout: 'shell', code: 'settings.view', load: () => import('./features/settings/SettingsGeneral') },
  { path: '/settings/restaurant-profile', name: 'SettingsRestaurant', title: 'Restaurant Profile', layout: 'shell', code: 'settings.edit', load: () => import('./features/settings/SettingsRestaurant') },
  { path: '/settings/dining-options', name: 'SettingsDining', title: 'Dining Options', layout: 'shell', code: 'settings.edit', load: () => import('./features/settings/SettingsDining') },
  { path: '/settings/pos', name: 'SettingsPos', title: 'POS Settings', layout: 'shell', code: 'settings.edit', load: () => import('./features/settings/SettingsPos') },
  { path: '/settings/kitchen', name: 'SettingsKitchen', title: 'Kitchen / KDS Settings', layout: 'shell', code: 'settings.edit', load: () => import('./features/settings/SettingsKitchen') },
  { path: '/settings/payments-taxes', name: 'SettingsPaymentsTaxes', title: 'Payments & Taxes', layout: 'shell', code: 'settings.edit', load: () => import('./features/settings/SettingsPaymentsTaxes') },
  { path: '/settings/devices-printers', name: 'SettingsDevices', title: 'Devices & Printers', layout: 'shell', code: 'settings.edit', load: () => import('./features/settings/SettingsDevices') },
  { path: '/settings/notifications', name: 'SettingsNotifications', title: 'Notification Settings', layout: 'shell', code: 'settings.edit', load: () => import('./features/settings/SettingsNotifications') },
  { path: '/settings/integrations', name: 'SettingsIntegrations', title: 'Integrations', layout: 'shell', code: 'settings.view', load: () => import('./features/settings/SettingsIntegrations') },
  { path: '/settings/ai', name: 'SettingsAi', title: 'AI Settings', layout: 'shell', code: 'settings.view', load: () => import('./features/settings/SettingsAi') },
  { path: '/audit-log', name: 'AuditLogPage', title: 'Audit Log', layout: 'shell', code: 'audit.view', load: () => import('./features/audit/AuditLogPage') },
  { path: '/waiter/tables', name: 'WaiterTables', title: 'Tables', layout: 'waiter', code: 'restaurant.view', load: () => import('./features/waiter/WaiterTables') },
  { path: '/waiter/table/:id', name: 'WaiterTableDetails', title: 'Table Details', layout: 'waiter', code: 'restaurant.view', load: () => import('./features/waiter/WaiterTableDetails') },
  { path: '/waiter/table/:id/add-items', name: 'WaiterAddItems', title: 'Add Items', layout: 'waiter', code: 'orders.create', load: () => import('./features/waiter/WaiterAddItems') },
  { path: '/waiter/table/:id/customize/:itemId', name: 'WaiterCustomize', title: 'Customize Item', layout: 'waiter', code: 'orders.create', load: () => import('./features/waiter/WaiterCustomize') },
  { path: '/waiter/table/:id/order', name: 'WaiterOrder', title: 'Table Order', layout: 'waiter', code: 'orders.view', load: () => import('./features/waiter/WaiterOrder') },
  { path: '/waiter/table/:id/payment', name: 'WaiterPayment', title: 'Payment', layout: 'waiter', code: 'payment.collect', load: () => import('./features/waiter/WaiterPayment') },
  { path: '/waiter/orders', name: 'WaiterOrders', title: 'My Orders', layout: 'waiter', code: 'orders.view', load: () => import('./features/waiter/WaiterOrders') },
  { path: '/waiter/notifications', name: 'WaiterNotifications', title: 'Notifications', layout: 'waiter', code: '', load: () => import('./features/notifications/WaiterNotifications') },
  { path: '/waiter/more', name: 'WaiterMore', title: 'More', layout: 'waiter', code: '', load: () => import('./features/waiter/WaiterMore') },
];
