-- One year of trading for a fresh, migrated and seeded database, in plain SQL:
--   psql "$DB_URL" -v ON_ERROR_STOP=1 -f bench/year-of-data.sql
-- The year is the 365 days that end today (the report pages' default window). Rows are deterministic
-- apart from the dates, and stored in the order of time, as a restaurant writes them. Sizes: 200,000
-- orders over the year in every status and dining option, about three items each over 60 products in 8
-- categories, one or two payments with tips; 10 servers with roles and two shifts a day; 150
-- ingredients at 2 locations with daily issues, weekly receipts, adjustments and waste logs; 20
-- suppliers with 1,000 purchase orders and 1,000 invoices with their ledger rows; 30 tables,
-- reservations, kitchen tickets and pending approval requests.
\set ON_ERROR_STOP on
SELECT setseed(0.29);

CREATE TEMP TABLE bench_ctx AS
SELECT (SELECT id FROM branches ORDER BY created_at, id LIMIT 1) AS branch,
       (SELECT id FROM users WHERE username = 'admin') AS admin,
       date_trunc('day', now()) - interval '364 days' AS first_day;

-- Catalogue: 8 categories of 7 or 8 products, 60 in all.
INSERT INTO categories (branch_id, name, sort_order)
SELECT c.branch, name, ord
  FROM bench_ctx c, unnest(ARRAY['Starters', 'Mains', 'Grill', 'Pasta', 'Salads', 'Desserts', 'Drinks', 'Sides'])
       WITH ORDINALITY AS t(name, ord);
INSERT INTO products (branch_id, category_id, name, sku, price, cost)
SELECT c.branch, cat.id, cat.name || ' ' || n, 'B-' || lpad(n::text, 3, '0'),
       round((4 + (n * 37 % 23) + (n % 4) * 0.25)::numeric, 2), round((1.5 + (n * 13 % 9) * 0.55)::numeric, 4)
  FROM bench_ctx c, generate_series(1, 60) n
  JOIN LATERAL (SELECT id, name FROM categories ORDER BY sort_order OFFSET (n - 1) % 8 LIMIT 1) cat ON TRUE;

-- Ten servers (eight waiters, two cashiers), each a staff record with an hourly rate.
INSERT INTO users (branch_id, username, display_name, password_hash)
SELECT c.branch, 'server' || n, 'Server ' || lpad(n::text, 2, '0'), 'x' FROM bench_ctx c, generate_series(1, 10) n;
INSERT INTO user_roles (user_id, role_id)
SELECT u.id, r.id FROM users u JOIN roles r ON r.name = CASE WHEN u.username IN ('server9', 'server10') THEN 'cashier' ELSE 'waiter' END
 WHERE u.username LIKE 'server%';
INSERT INTO employees (user_id, branch_id, job_title, hourly_rate, hired_at)
SELECT u.id, u.branch_id, 'service', 11 + (substr(u.username, 7)::int % 5) * 1.25, DATE '2023-01-02'
  FROM users u WHERE u.username LIKE 'server%';
-- Two shifts a day each, 10:00-16:00 and 16:00-23:00; today's late shift is still open.
INSERT INTO shifts (branch_id, employee_id, started_at, ended_at, opening_float, closing_cash, status)
SELECT e.branch_id, e.id, c.first_day + d * interval '1 day' + s.start_h * interval '1 hour',
       c.first_day + d * interval '1 day' + s.end_h * interval '1 hour', 100, 100 + (d % 50), 'closed'
  FROM bench_ctx c, employees e JOIN users u ON u.id = e.user_id AND u.username LIKE 'server%',
       generate_series(0, 364) d, (VALUES (10, 16), (16, 23)) s(start_h, end_h);
UPDATE shifts SET ended_at = NULL, closing_cash = NULL, status = 'open'
 WHERE started_at = (SELECT first_day + interval '364 days 16 hours' FROM bench_ctx);

-- The floor: 30 tables, a third of them occupied.
INSERT INTO floors (branch_id, name) SELECT branch, 'Ground' FROM bench_ctx;
INSERT INTO sections (floor_id, name) SELECT id, 'Hall' FROM floors WHERE name = 'Ground';
INSERT INTO tables (section_id, name, status)
SELECT s.id, 'B' || n, CASE WHEN n % 3 = 0 THEN 'occupied' ELSE 'available' END
  FROM sections s, generate_series(1, 30) n WHERE s.name = 'Hall';

-- 200,000 orders between 11:00 and 22:59 of each day. Days before today end completed (a few cancelled
-- or refunded); the statuses of a live service are spread over the last two days.
CREATE TEMP TABLE bench_orders AS
SELECT i,
       (c.first_day + (i % 365) * interval '1 day' + interval '11 hours'
          + ((i * 7919) % 43200) * interval '1 second') AS created_at,
       (ARRAY['dine_in', 'dine_in', 'dine_in', 'takeaway', 'takeaway', 'delivery'])[1 + (i * 31) % 6] AS dining_option,
       CASE WHEN i % 365 >= 363 THEN
              (ARRAY['new', 'open', 'held', 'in_kitchen', 'preparing', 'ready', 'ready_for_pickup',
                     'ready_for_delivery', 'out_for_delivery', 'completed', 'paid', 'partially_paid',
                     'cancelled', 'refunded', 'failed'])[1 + (i / 365) % 15]
            WHEN i % 50 = 7 THEN 'cancelled'
            WHEN i % 97 = 3 THEN 'refunded'
            WHEN i % 9 = 2 THEN 'paid'
            ELSE 'completed' END AS status,
       (SELECT array_agg(id ORDER BY username) FROM users WHERE username LIKE 'server%') AS servers
  FROM bench_ctx c, generate_series(1, 200000) i;
-- Ids as the orders' own default makes them: the time of the order first.
ALTER TABLE bench_orders ADD COLUMN id UUID;
UPDATE bench_orders SET id = uuid_at(created_at, md5('order' || i)::uuid);
INSERT INTO orders (id, branch_id, order_no, dining_option, status, table_id, customer_name, server_id,
                    created_at, updated_at, opened_at)
SELECT o.id, c.branch, 'B-' || o.i, o.dining_option, o.status,
       NULL, CASE WHEN o.dining_option <> 'dine_in' THEN 'Guest ' || (o.i % 5000) END,
       CASE WHEN o.i % 23 <> 0 THEN o.servers[1 + (o.i * 7) % 10] END, o.created_at, o.created_at, o.created_at
  FROM bench_orders o, bench_ctx c
 ORDER BY o.created_at;

-- One to five items (three on average) per order, a few voided or comped.
INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, status, line_total, created_at)
SELECT o.id, p.id, p.name, p.price, q.qty,
       CASE WHEN (o.i + k) % 41 = 0 THEN 'voided' WHEN (o.i + k) % 53 = 0 THEN 'comped' ELSE 'served' END,
       p.price * q.qty, o.created_at
  FROM bench_orders o
  CROSS JOIN LATERAL generate_series(1, 1 + (o.i * 3 + 1) % 5) k
  CROSS JOIN LATERAL (SELECT 1 + ((o.i * 17 + k * 29) % 3 = 0)::int AS qty) q
  JOIN products p ON p.sku = 'B-' || lpad((1 + (o.i * 11 + k * 7) % 60)::text, 3, '0')
 ORDER BY o.created_at, k;

-- The order's money from its lines: 8.5% tax, a discount on every 12th, a packaging fee away from the table.
UPDATE orders o
   SET subtotal = s.subtotal,
       discount_total = CASE WHEN substr(o.order_no, 3)::int % 12 = 0 THEN round(s.subtotal * 0.1, 4) ELSE 0 END,
       tax_total = round(s.subtotal * 0.085, 4),
       packaging_fee = CASE WHEN o.dining_option <> 'dine_in' THEN 0.5 ELSE 0 END,
       total = s.subtotal - CASE WHEN substr(o.order_no, 3)::int % 12 = 0 THEN round(s.subtotal * 0.1, 4) ELSE 0 END
               + round(s.subtotal * 0.085, 4) + CASE WHEN o.dining_option <> 'dine_in' THEN 0.5 ELSE 0 END
  FROM (SELECT order_id, sum(line_total) AS subtotal FROM order_items GROUP BY order_id) s
 WHERE s.order_id = o.id;
UPDATE orders SET paid_amount = total WHERE status IN ('completed', 'paid', 'refunded');

-- One payment, or two for every fifth paid order, with a tip on most; refunded orders' payments refunded.
INSERT INTO payments (branch_id, order_id, idempotency_key, method, amount, tip, status, received_by, created_at)
SELECT o.branch_id, o.id, 'bench-' || o.order_no || '-' || k,
       (ARRAY['cash', 'card', 'card', 'wallet'])[1 + (substr(o.order_no, 3)::int + k) % 4],
       CASE WHEN n = 1 THEN o.total WHEN k = 1 THEN round(o.total / 2, 4) ELSE o.total - round(o.total / 2, 4) END,
       CASE WHEN substr(o.order_no, 3)::int % 4 = 0 THEN 0 ELSE round(o.total * 0.05 / n, 2) END,
       CASE WHEN o.status = 'refunded' THEN 'refunded' ELSE 'completed' END, c.admin, o.created_at + interval '40 minutes'
  FROM orders o, bench_ctx c,
       LATERAL (SELECT CASE WHEN substr(o.order_no, 3)::int % 5 = 0 THEN 2 ELSE 1 END AS n) s,
       LATERAL generate_series(1, s.n) k
 WHERE o.status IN ('completed', 'paid', 'refunded') AND o.order_no LIKE 'B-%' AND o.total > 0
 ORDER BY o.created_at, k;

-- The kitchen's tickets for the last two days' orders that are still being made.
INSERT INTO kitchen_stations (branch_id, name) SELECT branch, 'Line' FROM bench_ctx;
INSERT INTO kitchen_tickets (branch_id, order_id, station_id, status, fired_at, created_at)
SELECT o.branch_id, o.id, s.id, CASE WHEN o.status = 'preparing' THEN 'preparing' ELSE 'new' END, o.created_at, o.created_at
  FROM orders o, kitchen_stations s
 WHERE s.name = 'Line' AND o.status IN ('in_kitchen', 'preparing') AND o.created_at >= (SELECT first_day + interval '363 days' FROM bench_ctx);

-- Reservations: twenty a day through the year and the week ahead, most of the past ones completed.
INSERT INTO reservations (branch_id, guest_name, party_size, table_id, start_at, end_at, status)
SELECT c.branch, 'Party ' || d || '-' || k, 2 + k % 5, t.id,
       c.first_day + d * interval '1 day' + interval '12 hours' + (k % 10) * interval '1 hour',
       c.first_day + d * interval '1 day' + interval '13 hours 30 minutes' + (k % 10) * interval '1 hour',
       CASE WHEN d < 364 THEN (ARRAY['completed', 'completed', 'completed', 'no_show', 'cancelled'])[1 + (d + k) % 5]
            ELSE (ARRAY['pending', 'confirmed'])[1 + k % 2] END
  FROM bench_ctx c, generate_series(0, 371) d, generate_series(1, 20) k
  JOIN LATERAL (SELECT id FROM tables WHERE name = 'B' || (1 + k % 30)) t ON TRUE;

-- Approval requests waiting for a manager.
INSERT INTO approval_requests (branch_id, action, entity_type, entity_id, payload, reason, requested_by, created_at)
SELECT c.branch, 'order.void', 'order', (SELECT id FROM bench_orders WHERE i = 199000 + n), jsonb_build_object('amount', n * 1.5),
       CASE WHEN n % 3 <> 0 THEN 'Customer complaint ' || n END, u.id, now() - n * interval '7 minutes'
  FROM bench_ctx c, generate_series(1, 50) n JOIN users u ON u.username = 'server' || (1 + n % 10);

-- Stock: 150 ingredients in six categories (one in ten without), balanced at two locations.
INSERT INTO inventory_locations (branch_id, name) SELECT branch, name FROM bench_ctx, unnest(ARRAY['Main Store', 'Bar']) name;
INSERT INTO ingredients (branch_id, name, sku, category, unit, reorder_point, avg_cost)
SELECT c.branch, 'Ingredient ' || lpad(n::text, 3, '0'), 'ING-' || n,
       CASE WHEN n % 10 <> 0 THEN (ARRAY['Produce', 'Dairy', 'Meat', 'Dry', 'Beverage', 'Frozen'])[1 + n % 6] END,
       (ARRAY['kg', 'l', 'pcs'])[1 + n % 3], 5 + n % 20, round((0.5 + (n * 7 % 40) * 0.35)::numeric, 6)
  FROM bench_ctx c, generate_series(1, 150) n;
INSERT INTO inventory_balances (ingredient_id, location_id, on_hand)
SELECT i.id, l.id, (substr(i.sku, 5)::int * 13 + length(l.name) * 7) % 120
  FROM ingredients i, inventory_locations l WHERE l.name IN ('Main Store', 'Bar');
-- Two issues a day per ingredient and location, a receipt a week, an adjustment a fortnight.
INSERT INTO stock_movements (branch_id, ingredient_id, location_id, kind, quantity, unit_cost, reference_type, reason, created_by, created_at)
SELECT c.branch, i.id, l.id, 'issue', -round((0.2 + (substr(i.sku, 5)::int * d * k) % 17 * 0.15)::numeric, 4), i.avg_cost,
       'order_item', 'consumption', c.admin, c.first_day + d * interval '1 day' + (10 + 5 * k) * interval '1 hour'
  FROM bench_ctx c, ingredients i, inventory_locations l, generate_series(0, 364) d, generate_series(1, 2) k
 WHERE l.name IN ('Main Store', 'Bar')
 ORDER BY d, k;
INSERT INTO stock_movements (branch_id, ingredient_id, location_id, kind, quantity, unit_cost, reference_type, reason, created_by, created_at)
SELECT c.branch, i.id, l.id, 'receipt', 40, i.avg_cost, 'purchase_receipt', 'received stock', c.admin,
       c.first_day + d * interval '1 day' + interval '8 hours'
  FROM bench_ctx c, ingredients i, inventory_locations l, generate_series(0, 364, 7) d
 WHERE l.name IN ('Main Store', 'Bar');
INSERT INTO stock_movements (branch_id, ingredient_id, location_id, kind, quantity, unit_cost, reason, created_by, created_at)
SELECT c.branch, i.id, l.id, CASE WHEN d % 28 = 0 THEN 'count_adjustment' ELSE 'adjustment' END,
       CASE WHEN (d + substr(i.sku, 5)::int) % 2 = 0 THEN -1.25 ELSE 0.5 END, i.avg_cost, 'count', c.admin,
       c.first_day + d * interval '1 day' + interval '23 hours'
  FROM bench_ctx c, ingredients i, inventory_locations l, generate_series(0, 364, 14) d
 WHERE l.name IN ('Main Store', 'Bar');
-- Waste every third day per ingredient, most of it posted.
INSERT INTO waste_logs (branch_id, ingredient_id, location_id, quantity, unit_cost, reason, stage, status, created_by, created_at)
SELECT c.branch, i.id, l.id, round((0.1 + (d % 7) * 0.2)::numeric, 4), i.avg_cost,
       (ARRAY['spoilage', 'prep_loss', 'overproduction', 'burnt_damaged', 'customer_return', 'count_variance', 'other'])[1 + (d + substr(i.sku, 5)::int) % 7],
       'kitchen', CASE WHEN d % 5 = 0 THEN 'estimated' ELSE 'posted' END, c.admin, c.first_day + d * interval '1 day' + interval '22 hours'
  FROM bench_ctx c, ingredients i, inventory_locations l, generate_series(0, 364, 3) d
 WHERE l.name = CASE WHEN substr(i.sku, 5)::int % 2 = 0 THEN 'Main Store' ELSE 'Bar' END;

-- Purchasing: 20 suppliers, 1,000 purchase orders of three lines, an invoice for each, the ledger.
INSERT INTO suppliers (branch_id, name, category)
SELECT c.branch, 'Supplier ' || lpad(n::text, 2, '0'), (ARRAY['Produce', 'Dairy', 'Meat', 'Dry'])[1 + n % 4]
  FROM bench_ctx c, generate_series(1, 20) n;
INSERT INTO purchase_orders (id, branch_id, po_number, supplier_id, location_id, status, order_date, expected_date, subtotal, tax_total, total, created_by, created_at)
SELECT md5('po' || n)::uuid, c.branch, 'PO-B-' || lpad(n::text, 4, '0'), s.id, l.id,
       (ARRAY['draft', 'sent', 'partially_received', 'fully_received', 'fully_received', 'fully_received', 'overdue', 'cancelled'])[1 + n % 8],
       (c.first_day + (((n - 1) * 365 / 1000) - n % 3) * interval '1 day')::date,
       (c.first_day + (((n - 1) * 365 / 1000) + 3) * interval '1 day')::date, 0, 0, 0, c.admin,
       c.first_day + ((n - 1) * 365 / 1000) * interval '1 day' + interval '9 hours'
  FROM bench_ctx c, generate_series(1, 1000) n
  JOIN LATERAL (SELECT id FROM suppliers WHERE name = 'Supplier ' || lpad((1 + n % 20)::text, 2, '0')) s ON TRUE
  JOIN inventory_locations l ON l.name = 'Main Store';
INSERT INTO purchase_order_items (po_id, ingredient_id, quantity, unit, unit_cost, tax_pct, received_qty, line_total)
SELECT po.id, i.id, 10 + k * 5, i.unit, i.avg_cost, 5, CASE WHEN po.status = 'fully_received' THEN 10 + k * 5 ELSE 0 END,
       round((10 + k * 5) * i.avg_cost, 4)
  FROM purchase_orders po CROSS JOIN generate_series(1, 3) k
  JOIN LATERAL (SELECT id, unit, avg_cost FROM ingredients
                 WHERE sku = 'ING-' || (1 + (k * 41 + substr(po.po_number, 6)::int * 7) % 150)) i ON TRUE
 WHERE po.po_number LIKE 'PO-B-%';
UPDATE purchase_orders po SET subtotal = s.sub, tax_total = round(s.sub * 0.05, 4), total = s.sub + round(s.sub * 0.05, 4)
  FROM (SELECT po_id, sum(line_total) AS sub FROM purchase_order_items GROUP BY po_id) s WHERE s.po_id = po.id;
INSERT INTO supplier_invoices (branch_id, internal_no, supplier_id, po_id, status, issue_date, due_date, subtotal, tax_total, total, paid_amount, created_by, created_at)
SELECT po.branch_id, 'INV-B-' || substr(po.po_number, 6), po.supplier_id, po.id,
       (ARRAY['draft', 'posted', 'partially_paid', 'paid', 'paid', 'cancelled'])[1 + substr(po.po_number, 6)::int % 6],
       po.order_date + 4, po.order_date + 34, po.subtotal, po.tax_total, po.total,
       CASE (ARRAY['draft', 'posted', 'partially_paid', 'paid', 'paid', 'cancelled'])[1 + substr(po.po_number, 6)::int % 6]
            WHEN 'paid' THEN po.total WHEN 'partially_paid' THEN round(po.total / 2, 4) ELSE 0 END,
       po.created_by, po.created_at + interval '4 days'
  FROM purchase_orders po WHERE po.po_number LIKE 'PO-B-%';
INSERT INTO supplier_ledger_entries (branch_id, supplier_id, kind, amount, reference_type, reference_id, created_at)
SELECT i.branch_id, i.supplier_id, 'invoice_posted', i.total, 'supplier_invoice', i.id, i.created_at
  FROM supplier_invoices i WHERE i.internal_no LIKE 'INV-B-%' AND i.status IN ('posted', 'partially_paid', 'paid');
INSERT INTO supplier_ledger_entries (branch_id, supplier_id, kind, amount, reference_type, reference_id, created_at)
SELECT i.branch_id, i.supplier_id, 'payment', -i.paid_amount, 'supplier_invoice', i.id, i.created_at + interval '10 days'
  FROM supplier_invoices i WHERE i.internal_no LIKE 'INV-B-%' AND i.paid_amount > 0;

DROP TABLE bench_orders;
DROP TABLE bench_ctx;
-- As autovacuum would leave it after the updates above.
VACUUM ANALYZE;
