// Every client route with its page module (loaded on first use), layout, title and the code its
// page needs. The modules are listed literally so that the bundler gives each page its own chunk.
import type { ComponentType } from 'react';

export interface PageDef {
  path: string;
  name: string;
  title: string;
  layout: 'shell' | 'waiter';
  code: string;
  load: () => Promise<{ default: ComponentType<{ page: PageDef }> }>;
}

export const pages: PageDef[] = [
  { path: '/dashboard', name: 'DashboardPage', title: 'Dashboard', layout: 'shell', code: 'dashboard.view', load: () => import('./pages/DashboardPage') },
  { path: '/manager', name: 'ManagerDashboard', title: 'Manager Dashboard', layout: 'shell', code: 'dashboard.view', load: () => import('./pages/ManagerDashboard') },
  { path: '/restaurant/table-map', name: 'TableMap', title: 'Table Map', layout: 'shell', code: 'restaurant.view', load: () => import('./pages/TableMap') },
  { path: '/restaurant/floor-plan', name: 'FloorPlan', title: 'Floor Plan', layout: 'shell', code: 'layout.edit', load: () => import('./pages/FloorPlan') },
  { path: '/restaurant/reservations', name: 'Reservations', title: 'Reservations', layout: 'shell', code: 'reservations.view', load: () => import('./pages/Reservations') },
  { path: '/pos', name: 'PosPage', title: 'Take Order', layout: 'shell', code: 'pos.view', load: () => import('./pages/PosPage') },
  { path: '/pos/cashier', name: 'CashierPos', title: 'Cashier', layout: 'shell', code: 'pos.view', load: () => import('./pages/CashierPos') },
  { path: '/orders', name: 'OrdersPage', title: 'Orders', layout: 'shell', code: 'orders.view', load: () => import('./pages/OrdersPage') },
  { path: '/orders/:id', name: 'OrderDetail', title: 'Order Details', layout: 'shell', code: 'orders.view', load: () => import('./pages/OrderDetail') },
  { path: '/products', name: 'ProductsPage', title: 'Products', layout: 'shell', code: 'products.view', load: () => import('./pages/ProductsPage') },
  { path: '/products/new', name: 'ProductEdit', title: 'New Product', layout: 'shell', code: 'products.create', load: () => import('./pages/ProductEdit') },
  { path: '/products/:id/edit', name: 'ProductEdit', title: 'Edit Product', layout: 'shell', code: 'products.edit', load: () => import('./pages/ProductEdit') },
  { path: '/products/:id/configuration', name: 'ProductConfig', title: 'Product Configuration', layout: 'shell', code: 'products.view', load: () => import('./pages/ProductConfig') },
  { path: '/products/modifier-groups', name: 'ModifierGroups', title: 'Modifier Groups', layout: 'shell', code: 'products.view', load: () => import('./pages/ModifierGroups') },
  { path: '/inventory', name: 'InventoryPage', title: 'Inventory', layout: 'shell', code: 'inventory.view', load: () => import('./pages/InventoryPage') },
  { path: '/inventory/ingredients/:id', name: 'IngredientDetail', title: 'Ingredient Details', layout: 'shell', code: 'inventory.view', load: () => import('./pages/IngredientDetail') },
  { path: '/inventory/stock-count', name: 'StockCount', title: 'Stock Count', layout: 'shell', code: 'inventory.view', load: () => import('./pages/StockCount') },
  { path: '/inventory/adjustments', name: 'Adjustments', title: 'Adjustments', layout: 'shell', code: 'inventory.adjust', load: () => import('./pages/Adjustments') },
  { path: '/inventory/waste', name: 'Waste', title: 'Waste', layout: 'shell', code: 'inventory.waste', load: () => import('./pages/Waste') },
  { path: '/inventory/transfers', name: 'Transfers', title: 'Transfers', layout: 'shell', code: 'inventory.transfer', load: () => import('./pages/Transfers') },
  { path: '/purchases', name: 'PurchasesPage', title: 'Purchase Orders', layout: 'shell', code: 'purchases.view', load: () => import('./pages/PurchasesPage') },
  { path: '/purchases/new', name: 'PurchaseNew', title: 'New Purchase Order', layout: 'shell', code: 'purchases.create', load: () => import('./pages/PurchaseNew') },
  { path: '/purchases/:id/receive', name: 'PurchaseReceive', title: 'Receive Purchase Order', layout: 'shell', code: 'purchases.view', load: () => import('./pages/PurchaseReceive') },
  { path: '/purchases/invoices', name: 'InvoicesPage', title: 'Invoices', layout: 'shell', code: 'purchases.view', load: () => import('./pages/InvoicesPage') },
  { path: '/purchases/invoices/:id', name: 'InvoiceDetail', title: 'Invoice Details', layout: 'shell', code: 'purchases.view', load: () => import('./pages/InvoiceDetail') },
  { path: '/purchases/payments', name: 'SupplierPayments', title: 'Supplier Payments', layout: 'shell', code: 'supplier_payment.create', load: () => import('./pages/SupplierPayments') },
  { path: '/purchases/returns', name: 'PurchaseReturns', title: 'Purchase Returns', layout: 'shell', code: 'purchases.view', load: () => import('./pages/PurchaseReturns') },
  { path: '/purchases/aging', name: 'AgingPage', title: 'Payables Aging', layout: 'shell', code: 'reports.view', load: () => import('./pages/AgingPage') },
  { path: '/suppliers', name: 'SuppliersPage', title: 'Suppliers', layout: 'shell', code: 'suppliers.view', load: () => import('./pages/SuppliersPage') },
  { path: '/suppliers/:id', name: 'SupplierProfile', title: 'Supplier Profile', layout: 'shell', code: 'suppliers.view', load: () => import('./pages/SupplierProfile') },
  { path: '/customers', name: 'CustomersPage', title: 'Customers', layout: 'shell', code: 'customers.view', load: () => import('./pages/CustomersPage') },
  { path: '/customers/:id', name: 'CustomerProfile', title: 'Customer Profile', layout: 'shell', code: 'customers.view', load: () => import('./pages/CustomerProfile') },
  { path: '/employees', name: 'EmployeesPage', title: 'Employees', layout: 'shell', code: 'employees.view', load: () => import('./pages/EmployeesPage') },
  { path: '/employees/roles-permissions', name: 'RolesPermissions', title: 'Roles & Permissions', layout: 'shell', code: 'roles.view', load: () => import('./pages/RolesPermissions') },
  { path: '/kitchen/kds', name: 'KdsPage', title: 'Kitchen Display', layout: 'shell', code: 'kitchen.view', load: () => import('./pages/KdsPage') },
  { path: '/kitchen/prep-station', name: 'PrepStation', title: 'Prep Station', layout: 'shell', code: 'kitchen.view', load: () => import('./pages/PrepStation') },
  { path: '/kitchen/pickup-board', name: 'PickupBoard', title: 'Pickup Board', layout: 'shell', code: 'kitchen.view', load: () => import('./pages/PickupBoard') },
  { path: '/delivery/tasks', name: 'DeliveryTasks', title: 'Delivery Tasks', layout: 'shell', code: 'delivery.view', load: () => import('./pages/DeliveryTasks') },
  { path: '/reports/sales', name: 'SalesReport', title: 'Sales Report', layout: 'shell', code: 'reports.view', load: () => import('./pages/SalesReport') },
  { path: '/reports/purchases', name: 'PurchasesReport', title: 'Purchases Report', layout: 'shell', code: 'reports.view', load: () => import('./pages/PurchasesReport') },
  { path: '/reports/inventory-waste', name: 'InventoryWasteReport', title: 'Inventory & Waste Report', layout: 'shell', code: 'reports.view', load: () => import('./pages/InventoryWasteReport') },
  { path: '/reports/employee-performance', name: 'EmployeePerformanceReport', title: 'Employee Performance Report', layout: 'shell', code: 'reports.view', load: () => import('./pages/EmployeePerformanceReport') },
  { path: '/settings/general', name: 'SettingsGeneral', title: 'General Settings', layout: 'shell', code: 'settings.view', load: () => import('./pages/SettingsGeneral') },
  { path: '/settings/restaurant-profile', name: 'SettingsRestaurant', title: 'Restaurant Profile', layout: 'shell', code: 'settings.edit', load: () => import('./pages/SettingsRestaurant') },
  { path: '/settings/dining-options', name: 'SettingsDining', title: 'Dining Options', layout: 'shell', code: 'settings.edit', load: () => import('./pages/SettingsDining') },
  { path: '/settings/pos', name: 'SettingsPos', title: 'POS Settings', layout: 'shell', code: 'settings.edit', load: () => import('./pages/SettingsPos') },
  { path: '/settings/kitchen', name: 'SettingsKitchen', title: 'Kitchen / KDS Settings', layout: 'shell', code: 'settings.edit', load: () => import('./pages/SettingsKitchen') },
  { path: '/settings/payments-taxes', name: 'SettingsPaymentsTaxes', title: 'Payments & Taxes', layout: 'shell', code: 'settings.edit', load: () => import('./pages/SettingsPaymentsTaxes') },
  { path: '/settings/devices-printers', name: 'SettingsDevices', title: 'Devices & Printers', layout: 'shell', code: 'settings.edit', load: () => import('./pages/SettingsDevices') },
  { path: '/settings/notifications', name: 'SettingsNotifications', title: 'Notification Settings', layout: 'shell', code: 'settings.edit', load: () => import('./pages/SettingsNotifications') },
  { path: '/settings/integrations', name: 'SettingsIntegrations', title: 'Integrations', layout: 'shell', code: 'settings.view', load: () => import('./pages/SettingsIntegrations') },
  { path: '/settings/ai', name: 'SettingsAi', title: 'AI Settings', layout: 'shell', code: 'settings.view', load: () => import('./pages/SettingsAi') },
  { path: '/audit-log', name: 'AuditLogPage', title: 'Audit Log', layout: 'shell', code: 'audit.view', load: () => import('./pages/AuditLogPage') },
  { path: '/waiter/tables', name: 'WaiterTables', title: 'Tables', layout: 'waiter', code: 'restaurant.view', load: () => import('./pages/WaiterTables') },
  { path: '/waiter/table/:id', name: 'WaiterTableDetails', title: 'Table Details', layout: 'waiter', code: 'restaurant.view', load: () => import('./pages/WaiterTableDetails') },
  { path: '/waiter/table/:id/add-items', name: 'WaiterAddItems', title: 'Add Items', layout: 'waiter', code: 'orders.create', load: () => import('./pages/WaiterAddItems') },
  { path: '/waiter/table/:id/customize/:itemId', name: 'WaiterCustomize', title: 'Customize Item', layout: 'waiter', code: 'orders.create', load: () => import('./pages/WaiterCustomize') },
  { path: '/waiter/table/:id/order', name: 'WaiterOrder', title: 'Table Order', layout: 'waiter', code: 'orders.view', load: () => import('./pages/WaiterOrder') },
  { path: '/waiter/table/:id/payment', name: 'WaiterPayment', title: 'Payment', layout: 'waiter', code: 'payment.collect', load: () => import('./pages/WaiterPayment') },
  { path: '/waiter/orders', name: 'WaiterOrders', title: 'My Orders', layout: 'waiter', code: 'orders.view', load: () => import('./pages/WaiterOrders') },
  { path: '/waiter/notifications', name: 'WaiterNotifications', title: 'Notifications', layout: 'waiter', code: '', load: () => import('./pages/WaiterNotifications') },
  { path: '/waiter/more', name: 'WaiterMore', title: 'More', layout: 'waiter', code: '', load: () => import('./pages/WaiterMore') },
];
