-- A year of a busy restaurant, in plain SQL: 200,000 orders over 2024 with about 500,000 items, the
-- deliveries of the delivery orders, 120 products, 8,000 customers, 60 suppliers, 250 ingredients with
-- their stock and 40 tables. Deterministic: the same rows every run.
\set ON_ERROR_STOP on
BEGIN;

CREATE TEMP TABLE b AS SELECT id FROM branches ORDER BY created_at, id LIMIT 1;

INSERT INTO products (branch_id, name, sku, barcode, price, cost)
SELECT b.id,
       (ARRAY['Grilled', 'Fried', 'Baked', 'Steamed', 'Roasted', 'Smoked'])[1 + n % 6] || ' ' ||
       (ARRAY['Salmon', 'Chicken', 'Lamb', 'Tofu', 'Beef', 'Shrimp', 'Veggies', 'Halloumi'])[1 + n % 8] || ' ' || n,
       'SKU-' || lpad(n::text, 4, '0'), '62' || lpad((n * 7919)::text, 10, '0'), 6 + (n % 25), 1.5 + (n % 9) * 0.75
  FROM b, generate_series(1, 120) n;

INSERT INTO customers (branch_id, name, phone, email)
SELECT b.id,
       (ARRAY['Lina', 'Omar', 'Sara', 'Karim', 'Maya', 'Yusuf', 'Nour', 'Adam', 'Hana', 'Ziad'])[1 + n % 10] || ' ' ||
       (ARRAY['Haddad', 'Nasser', 'Khoury', 'Saleh', 'Mansour', 'Farah', 'Aziz'])[1 + (n / 10) % 7] || ' ' || n,
       '555-' || lpad(n::text, 5, '0'), 'guest' || n || '@example.test'
  FROM b, generate_series(1, 8000) n;

INSERT INTO suppliers (branch_id, name, category, contact_name)
SELECT b.id, 'Supplier ' || n || ' ' || (ARRAY['Farms', 'Foods', 'Dairy', 'Fisheries', 'Bakery'])[1 + n % 5],
       (ARRAY['produce', 'meat', 'dairy', 'seafood', 'dry goods'])[1 + n % 5], 'Contact ' || n
  FROM b, generate_series(1, 60) n;

INSERT INTO ingredients (branch_id, name, sku, unit, reorder_point, avg_cost)
SELECT b.id, (ARRAY['Basil', 'Flour', 'Rice', 'Salmon fillet', 'Chicken thigh', 'Olive oil', 'Tomato'])[1 + n % 7] || ' ' || n,
       'ING-' || lpad(n::text, 4, '0'), 'kg', 5 + n % 10, 1 + (n % 20) * 0.5
  FROM b, generate_series(1, 250) n;
INSERT INTO inventory_locations (branch_id, name) SELECT id, 'Bench store' FROM b;
INSERT INTO inventory_balances (ingredient_id, location_id, on_hand)
SELECT i.id, l.id, (row_number() OVER (ORDER BY i.id)) % 40
  FROM ingredients i, inventory_locations l WHERE l.name = 'Bench store';

INSERT INTO floors (branch_id, name) SELECT id, 'Bench floor' FROM b;
INSERT INTO sections (floor_id, name) SELECT f.id, 'Bench hall' FROM floors f WHERE f.name = 'Bench floor';
INSERT INTO tables (section_id, name, capacity)
SELECT s.id, 'T' || n, 2 + (n % 4) * 2 FROM sections s, generate_series(1, 40) n WHERE s.name = 'Bench hall';

-- Orders through the year, most of them at lunch and dinner.
CREATE TEMP TABLE o AS
SELECT n, gen_random_uuid() AS id,
       timestamptz '2024-01-01 00:00' + ((n - 1) / 548) * interval '1 day' +
         (ARRAY[12, 13, 13, 14, 19, 19, 20, 20, 21, 11, 18, 22])[1 + n % 12] * interval '1 hour' +
         (n % 60) * interval '1 minute' AS at,
       CASE WHEN n % 25 = 0 THEN 'cancelled' WHEN n % 50 = 1 THEN 'refunded' WHEN n % 97 = 0 THEN 'open'
            ELSE 'completed' END AS status,
       (ARRAY['dine_in', 'takeaway', 'delivery'])[1 + n % 3] AS dining
  FROM generate_series(1, 200000) n;

INSERT INTO orders (id, branch_id, order_no, dining_option, status, customer_name, total, subtotal, created_at)
SELECT o.id, b.id, 'B' || lpad(o.n::text, 7, '0'), o.dining, o.status,
       CASE WHEN o.n % 5 < 2 THEN (ARRAY['Lina', 'Omar', 'Sara', 'Karim', 'Maya'])[1 + o.n % 5] || ' ' || (o.n % 8000) END,
       0, 0, o.at
  FROM o, b;

INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, line_total, created_at)
SELECT o.id, p.id, p.name, p.price, 1 + (o.n + k) % 3, p.price * (1 + (o.n + k) % 3), o.at
  FROM o
  CROSS JOIN LATERAL generate_series(1, 2 + o.n % 2) k
  JOIN (SELECT id, name, price, row_number() OVER (ORDER BY sku) - 1 AS r FROM products WHERE sku LIKE 'SKU-%') p
    ON p.r = (o.n * 31 + k * 17) % 120;

UPDATE orders SET total = t.s, subtotal = t.s
  FROM (SELECT order_id, sum(line_total) AS s FROM order_items GROUP BY order_id) t
 WHERE orders.id = t.order_id;

INSERT INTO delivery_assignments (branch_id, order_id, driver_id, status, picked_up_at, delivered_at)
SELECT b.id, o.id, (SELECT id FROM users WHERE username = 'admin'), 'delivered', o.at + interval '15 minutes',
       o.at + interval '15 minutes' + (25 + o.n % 40) * interval '1 minute'
  FROM o, b WHERE o.dining = 'delivery' AND o.status = 'completed';

COMMIT;
ANALYZE;
