// A small restaurant with something on every page: a floor with an occupied and a bar table, a menu with
// options and a recipe, stock in two places with waste, adjustments and transfers, a supplier with an
// order, invoices, a payment and a return, guests, staff on shift, orders in the kitchen, on the pickup
// board, out for delivery and paid, bookings, an approval, notifications and devices. Rows that a route
// creates go through the API as the signed-in admin; the others (floors, stations, categories, places,
// ingredients, devices, approvals, notifications) are written with SQL, as nothing else makes them.
import { expect } from 'vitest';
import type pg from 'pg';
import type { BrowserContext } from 'playwright-core';
import { apiAs, firstValue } from './pages';

export interface Restaurant {
  mark: string;
  table: string;
  order: string;
  orderNo: string;
  product: string;
  ingredient: string;
  po: string;
  invoice: string;
  supplier: string;
  customer: string;
  assignment: string;
}

const BRANCH = '(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)';
const today = (days = 0) => new Date(Date.now() + days * 86_400_000).toISOString().slice(0, 10);

export async function seedRestaurant(db: pg.Client, context: BrowserContext, mark: string): Promise<Restaurant> {
  const one = (sql: string, params: unknown[] = []) => firstValue(db, sql, params);
  const api = async <T = { id: string }>(method: string, path: string, body?: unknown): Promise<T> => {
    const res = await apiAs<T>(context, method, path, body);
    expect(res.status, `${method} ${path}: ${JSON.stringify(res.error)}`).toBeLessThan(300);
    return res.data;
  };
  const admin = await one(`SELECT id FROM users WHERE username = 'admin'`);

  // The floor: an occupied square table and a bar beside a fixture.
  const section = await one(
    `WITH f AS (INSERT INTO floors (branch_id, name) VALUES (${BRANCH}, $1) RETURNING id)
     INSERT INTO sections (floor_id, name) SELECT id, $2 FROM f RETURNING id`, [`Terrace ${mark}`, `Garden ${mark}`]);
  const table = await one(
    `INSERT INTO tables (section_id, name, capacity, pos_x, pos_y) VALUES ($1, $2, 4, 40, 40) RETURNING id`,
    [section, `T1 ${mark}`]);
  const bar = await one(
    `INSERT INTO tables (section_id, name, capacity, shape, pos_x, pos_y, width, height)
     VALUES ($1, $2, 6, 'bar', 160, 40, 180, 50) RETURNING id`, [section, `Bar ${mark}`]);
  await db.query(`INSERT INTO layout_fixtures (section_id, kind, label, pos_x, pos_y) VALUES ($1, 'bar', 'Bar', 160, 140)`,
    [section]);

  // The menu: a burger with a required size and a recipe, and a drink.
  const station = await one(`INSERT INTO kitchen_stations (branch_id, name) VALUES (${BRANCH}, $1) RETURNING id`,
    [`Grill ${mark}`]);
  const category = await one(`INSERT INTO categories (branch_id, name) VALUES (${BRANCH}, $1) RETURNING id`,
    [`Mains ${mark}`]);
  const product = await one(
    `INSERT INTO products (branch_id, name, sku, price, takeaway_price, delivery_price, cost, category_id, station_id)
     VALUES (${BRANCH}, $1, $2, 12.5, 12.5, 14, 4.2, $3, $4) RETURNING id`,
    [`Burger ${mark}`, `BRG-${mark}`, category, station]);
  const drink = await one(
    `INSERT INTO products (branch_id, name, sku, price, cost, category_id, station_id)
     VALUES (${BRANCH}, $1, $2, 3.5, 0.8, $3, $4) RETURNING id`, [`Lemonade ${mark}`, `LMN-${mark}`, category, station]);
  const size = await one(
    `INSERT INTO modifier_groups (branch_id, name, required, min_select, max_select)
     VALUES (${BRANCH}, $1, true, 1, 1) RETURNING id`, [`Size ${mark}`]);
  await db.query(`INSERT INTO modifier_options (group_id, name, price_delta, is_default, sort_order)
                  VALUES ($1, 'Regular', 0, true, 0), ($1, 'Double', 3.5, false, 1)`, [size]);
  await db.query(`INSERT INTO product_modifier_groups (product_id, group_id) VALUES ($1, $2)`, [product, size]);
  const regular = await one(`SELECT id FROM modifier_options WHERE group_id = $1 AND name = 'Regular'`, [size]);

  // Stock: flour and oil in a dry store, received, wasted, adjusted and moved to a cold room.
  const store = await one(`INSERT INTO inventory_locations (branch_id, name) VALUES (${BRANCH}, $1) RETURNING id`,
    [`Dry Store ${mark}`]);
  const cold = await one(`INSERT INTO inventory_locations (branch_id, name) VALUES (${BRANCH}, $1) RETURNING id`,
    [`Cold Room ${mark}`]);
  const ingredient = await one(
    `INSERT INTO ingredients (branch_id, name, sku, category, unit, reorder_point, avg_cost)
     VALUES (${BRANCH}, $1, $2, 'Dry goods', 'kg', 50, 1.2) RETURNING id`, [`Flour ${mark}`, `FLR-${mark}`]);
  const oil = await one(
    `INSERT INTO ingredients (branch_id, name, unit, reorder_point, avg_cost) VALUES (${BRANCH}, $1, 'l', 2, 6) RETURNING id`,
    [`Olive Oil ${mark}`]);
  await api('PUT', `/products/${product}/recipe`, { items: [{ ingredient_id: ingredient, quantity: '0.2', unit: 'kg', yield_pct: '95' }] });
  await api('POST', '/inventory/receive', {
    location_id: store,
    lines: [{ ingredient_id: ingredient, quantity: 20, unit_cost: 1.25, expires_at: today(30) },
      { ingredient_id: oil, quantity: 10, unit_cost: 6 }],
  });
  await api('POST', '/inventory/waste', { ingredient_id: ingredient, location_id: store, quantity: 1.5, reason: 'spoilage' });
  await api('POST', '/inventory/adjust', { ingredient_id: oil, location_id: store, delta: 0.5, reason: `Found ${mark}` });
  const transfer = await api('POST', '/inventory/transfers', {
    from_location: store, to_location: cold, expected_date: today(1), notes: `Weekly ${mark}`,
    items: [{ ingredient_id: oil, quantity: 2 }],
  });
  await api('POST', '/inventory/transfers', { from_location: store, to_location: cold, items: [{ ingredient_id: ingredient, quantity: 1 }] });
  await api('POST', `/inventory/transfers/${transfer.id}/send`);

  // Purchasing: a supplier with a sent order, a posted invoice partly paid, and a return.
  const supplier = (await api('POST', '/suppliers', {
    name: `Green Farms ${mark}`, category: 'produce', contact_name: 'Omar Haddad', email: 'orders@greenfarms.test',
    phone: '+971 4 555 0100', lead_days: 2, rating: '4.5', is_active: true,
  })).id;
  const po = (await api('POST', '/purchases', {
    supplier_id: supplier, location_id: store, order_date: today(), expected_date: today(3), payment_terms: 'Net 30',
    items: [{ ingredient_id: ingredient, quantity: 40, unit: 'kg', unit_cost: 1.1, tax_pct: 5 },
      { ingredient_id: oil, quantity: 6, unit: 'l', unit_cost: 5.5 }],
  })).id;
  await api('POST', `/purchases/${po}/send`);
  const invoice = (await api('POST', '/purchases/invoices', {
    supplier_id: supplier, supplier_inv_no: `GF-${mark}`, kind: 'credit', charges: '0', issue_date: today(-40), due_date: today(-10),
    lines: [{ ingredient_id: ingredient, description: 'Flour, 25 kg sacks', quantity: 40, unit_price: 1.1, tax_pct: 5 }],
  })).id;
  await api('POST', `/purchases/invoices/${invoice}/post`, { override: true });
  await api('POST', '/purchases/payments', {
    supplier_id: supplier, method: 'bank_transfer', reference: `TRX-${mark}`, amount: 20,
    allocations: [{ invoice_id: invoice, amount: 20 }],
  });
  await api('POST', '/purchases/returns', {
    supplier_id: supplier, invoice_id: invoice, reason: `Torn sack ${mark}`,
    lines: [{ ingredient_id: ingredient, quantity: 1, unit_cost: 1.1 }],
  });

  // Guests and staff: a regular, a waiter and a driver, the admin on shift.
  const customer = (await api('POST', '/customers', {
    name: `Huda Nasser ${mark}`, email: 'huda@example.test', phone: '+971 50 555 0101', segment: 'vip',
    notes: 'Window seat', preferences: {},
  })).id;
  const staff = async (username: string, name: string, title: string) => {
    const id = await one(
      `INSERT INTO users (branch_id, username, display_name, password_hash) VALUES (${BRANCH}, $1, $2, 'unused') RETURNING id`,
      [username, name]);
    await db.query(`INSERT INTO employees (user_id, branch_id, job_title, hourly_rate) VALUES ($1, ${BRANCH}, $2, 14.5)`,
      [id, title]);
    return id;
  };
  const waiter = await staff(`rania-${mark}`, `Rania Saleh ${mark}`, 'service');
  const driver = await staff(`sami-${mark}`, `Sami Driver ${mark}`, 'delivery');
  const employee = await one(`SELECT id FROM employees WHERE user_id = $1`, [admin]);
  if (!(await one(`SELECT id FROM shifts WHERE employee_id = $1 AND status = 'open'`, [employee]))) {
    await api('POST', '/employees/shifts/clock-in', { employee_id: employee, opening_float: 100 });
  }

  // Orders: one open at the table in the kitchen, one ready for pickup, one out for delivery, one paid.
  const burger = { product_id: product, quantity: 2, modifiers: [{ group_id: size, option_id: regular }] };
  const { id: order, order_no: orderNo } = await api<{ id: string; order_no: string }>('POST', '/orders', {
    dining_option: 'dine_in', table_id: table, guest_count: 3, customer_id: customer, items: [burger, { product_id: drink }],
  });
  await api('POST', `/orders/${order}/fire`, {});
  const pickup = (await api('POST', '/orders', {
    dining_option: 'takeaway', customer_name: `Walk-in ${mark}`, items: [{ ...burger, quantity: 1 }],
  })).id;
  await api('POST', `/orders/${pickup}/fire`, {});
  const tickets = (await db.query(`SELECT id FROM kitchen_tickets WHERE order_id = $1`, [pickup])).rows;
  for (const status of ['preparing', 'ready', 'completed']) {
    for (const t of tickets) await api('POST', `/kitchen/tickets/${t.id}/status`, { status });
  }
  const delivery = (await api('POST', '/orders', {
    dining_option: 'delivery', customer_name: `Huda Nasser ${mark}`, customer_phone: '+971 50 555 0101',
    delivery_address: '12 Creek Road, Dubai', items: [{ product_id: drink, quantity: 3 }],
  })).id;
  await api('POST', `/orders/${delivery}/fire`, {});
  await api('POST', '/delivery/assign', { order_id: delivery, driver_id: driver, address: '12 Creek Road, Dubai', phone: '+971 50 555 0101' });
  // The audit log shows its entity's id as stored, in either language.
  const assignment = await one(`SELECT entity_id FROM audit_log WHERE action = 'delivery.assign' ORDER BY id DESC LIMIT 1`);
  const paid = (await api<{ id: string; total: string }>('POST', '/orders', {
    dining_option: 'takeaway', customer_id: customer, items: [{ product_id: drink, quantity: 2 }],
  }));
  await api('POST', `/orders/${paid.id}/payments`, { method: 'card', amount: Number(paid.total) });
  // Served by the waiter, who holds the waiter's role: the staff report then has a row with a role.
  await db.query(`UPDATE orders SET server_id = $1 WHERE id = $2`, [waiter, paid.id]);
  await db.query(`INSERT INTO user_roles (user_id, role_id) SELECT $1, id FROM roles WHERE name = 'waiter'`, [waiter]);

  // Bookings for tonight and a party waiting. Tonight is the UTC day the bookings page opens on, whatever
  // the hour the run starts: three hours on, but never past that day's last minute.
  const now = new Date();
  const lastMinute = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate() + 1) - 60_000;
  const start = new Date(Math.min(now.getTime() + 3 * 3_600_000, lastMinute));
  await api('POST', '/reservations', {
    guest_name: `Layla Amin ${mark}`, phone: '+971 50 555 0199', party_size: 5, table_id: bar,
    start_at: start.toISOString(), end_at: new Date(start.getTime() + 5_400_000).toISOString(), occasion: 'Birthday',
    special_requests: 'A cake at nine', source: 'phone',
  });
  await api('POST', '/reservations/waitlist', { guest_name: `Karim Fares ${mark}`, party_size: 2, phone: '+971 50 555 0142' });

  // What no route makes: an approval waiting, notifications, devices and a printer.
  await db.query(
    `INSERT INTO approval_requests (branch_id, action, entity_type, entity_id, reason, requested_by)
     VALUES (${BRANCH}, 'order.void', 'order', $1, $2, $3)`, [order, `Guest changed their mind ${mark}`, waiter]);
  await db.query(
    `INSERT INTO notifications (branch_id, user_id, kind, title, body)
     VALUES (${BRANCH}, $1, 'stock', $2, 'Flour is under its reorder point'), (${BRANCH}, NULL, 'order', $3, NULL)`,
    [admin, `Low stock ${mark}`, `Order ready ${mark}`]);
  const device = await one(
    `INSERT INTO devices (branch_id, name, kind, address, station_id, status) VALUES (${BRANCH}, $1, 'printer', '10.0.0.40', $2, 'online')
     RETURNING id`, [`Kitchen printer ${mark}`, station]);
  await db.query(`INSERT INTO devices (branch_id, name, kind, status) VALUES (${BRANCH}, $1, 'kds_screen', 'offline')`,
    [`Grill screen ${mark}`]);
  await db.query(`INSERT INTO printers (device_id, branch_id, name, kind, station_id) VALUES ($1, ${BRANCH}, $2, 'kitchen', $3)`,
    [device, `Grill tickets ${mark}`, station]);

  return { mark, table, order, orderNo, product, ingredient, po, invoice, supplier, customer, assignment };
}
