-- A small restaurant to try the system on: the records that no page creates (floor, sections, kitchen
-- stations, categories, stock locations, ingredients, staff and their roles, products' modifier groups),
-- with a menu, recipes, opening stock and a supplier.
--
-- Load it once into a database the server has started on (the owner account must exist):
--   psql -v ON_ERROR_STOP=1 -f scripts/sample-restaurant.sql <connection>
-- It is one transaction with fixed keys: loaded a second time it stops at its first row and writes
-- nothing. The four staff (manager, cashier, waiter, cook) sign in with the owner's password as it is
-- at the time of loading: their rows copy the owner's password hash.

SET client_encoding = 'UTF8';
BEGIN;

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM users WHERE username = 'admin') THEN
    RAISE EXCEPTION 'no owner account admin: start the server once on this database, then load the sample';
  END IF;
END $$;

-- The dining room: one floor, two sections, eight tables.
INSERT INTO floors (id, branch_id, name, sort_order)
SELECT '00000000-0000-0000-0001-000000000001', b.id, 'Ground Floor', 1 FROM (SELECT id FROM branches LIMIT 1) b;

INSERT INTO sections (id, floor_id, name, sort_order) VALUES
  ('00000000-0000-0000-0002-000000000001', '00000000-0000-0000-0001-000000000001', 'Dining Room', 1),
  ('00000000-0000-0000-0002-000000000002', '00000000-0000-0000-0001-000000000001', 'Terrace', 2);

INSERT INTO tables (id, section_id, name, capacity, shape, pos_x, pos_y, width, height) VALUES
  ('00000000-0000-0000-0003-000000000001', '00000000-0000-0000-0002-000000000001', 'T1', 2, 'square', 40, 40, 60, 60),
  ('00000000-0000-0000-0003-000000000002', '00000000-0000-0000-0002-000000000001', 'T2', 2, 'square', 140, 40, 60, 60),
  ('00000000-0000-0000-0003-000000000003', '00000000-0000-0000-0002-000000000001', 'T3', 4, 'round', 240, 40, 70, 70),
  ('00000000-0000-0000-0003-000000000004', '00000000-0000-0000-0002-000000000001', 'T4', 4, 'round', 40, 160, 70, 70),
  ('00000000-0000-0000-0003-000000000005', '00000000-0000-0000-0002-000000000001', 'T5', 6, 'long', 140, 160, 120, 60),
  ('00000000-0000-0000-0003-000000000006', '00000000-0000-0000-0002-000000000001', 'T6', 4, 'booth', 300, 160, 80, 60),
  ('00000000-0000-0000-0003-000000000007', '00000000-0000-0000-0002-000000000002', 'P1', 4, 'square', 40, 40, 60, 60),
  ('00000000-0000-0000-0003-000000000008', '00000000-0000-0000-0002-000000000002', 'P2', 4, 'square', 140, 40, 60, 60);

-- The kitchen and the menu.
INSERT INTO kitchen_stations (id, branch_id, name, sort_order)
SELECT v.id::uuid, b.id, v.name, v.sort_order
  FROM (SELECT id FROM branches LIMIT 1) b,
       (VALUES ('00000000-0000-0000-0004-000000000001', 'Grill', 1),
               ('00000000-0000-0000-0004-000000000002', 'Cold & Bar', 2)) v(id, name, sort_order);

INSERT INTO categories (id, branch_id, name, sort_order)
SELECT v.id::uuid, b.id, v.name, v.sort_order
  FROM (SELECT id FROM branches LIMIT 1) b,
       (VALUES ('00000000-0000-0000-0005-000000000001', 'Starters', 1),
               ('00000000-0000-0000-0005-000000000002', 'Mains', 2),
               ('00000000-0000-0000-0005-000000000003', 'Desserts', 3),
               ('00000000-0000-0000-0005-000000000004', 'Drinks', 4)) v(id, name, sort_order);

-- Side: a required single choice. Extras: optional, up to three, with Bacon out of stock.
INSERT INTO modifier_groups (id, branch_id, name, required, min_select, max_select, input_type, sort_order)
SELECT v.id::uuid, b.id, v.name, v.required, v.min_select, v.max_select, v.input_type, v.sort_order
  FROM (SELECT id FROM branches LIMIT 1) b,
       (VALUES ('00000000-0000-0000-0006-000000000001', 'Side', TRUE, 1, 1, 'radio', 1),
               ('00000000-0000-0000-0006-000000000002', 'Extras', FALSE, 0, 3, 'checkbox', 2),
               ('00000000-0000-0000-0006-000000000003', 'Drink Size', TRUE, 1, 1, 'radio', 3),
               ('00000000-0000-0000-0006-000000000004', 'Sugar', TRUE, 1, 1, 'radio', 4))
       v(id, name, required, min_select, max_select, input_type, sort_order);

INSERT INTO modifier_options (id, group_id, name, price_delta, is_default, out_of_stock, sort_order) VALUES
  ('00000000-0000-0000-0007-000000000001', '00000000-0000-0000-0006-000000000001', 'Fries', 0, TRUE, FALSE, 1),
  ('00000000-0000-0000-0007-000000000002', '00000000-0000-0000-0006-000000000001', 'Rice', 0, FALSE, FALSE, 2),
  ('00000000-0000-0000-0007-000000000003', '00000000-0000-0000-0006-000000000001', 'Green Salad', 0.50, FALSE, FALSE, 3),
  ('00000000-0000-0000-0007-000000000004', '00000000-0000-0000-0006-000000000002', 'Cheese', 1.00, FALSE, FALSE, 1),
  ('00000000-0000-0000-0007-000000000005', '00000000-0000-0000-0006-000000000002', 'Bacon', 1.50, FALSE, TRUE, 2),
  ('00000000-0000-0000-0007-000000000006', '00000000-0000-0000-0006-000000000002', 'Jalapeños', 0.50, FALSE, FALSE, 3),
  ('00000000-0000-0000-0007-000000000007', '00000000-0000-0000-0006-000000000002', 'Fried Egg', 1.00, FALSE, FALSE, 4),
  ('00000000-0000-0000-0007-000000000008', '00000000-0000-0000-0006-000000000003', 'Regular', 0, TRUE, FALSE, 1),
  ('00000000-0000-0000-0007-000000000009', '00000000-0000-0000-0006-000000000003', 'Large', 1.00, FALSE, FALSE, 2),
  ('00000000-0000-0000-0007-000000000010', '00000000-0000-0000-0006-000000000004', 'No Sugar', 0, TRUE, FALSE, 1),
  ('00000000-0000-0000-0007-000000000011', '00000000-0000-0000-0006-000000000004', 'Medium', 0, FALSE, FALSE, 2),
  ('00000000-0000-0000-0007-000000000012', '00000000-0000-0000-0006-000000000004', 'Sweet', 0, FALSE, FALSE, 3);

-- Products without a recipe keep the cost written here; the others take their recipe's cost below.
INSERT INTO products (id, branch_id, category_id, station_id, name, sku, description, price, takeaway_price, cost,
                      track_inventory, created_by)
SELECT v.id::uuid, b.id, v.category_id::uuid, v.station_id::uuid, v.name, v.sku, v.description, v.price,
       v.takeaway_price, v.cost, v.track_inventory, (SELECT id FROM users WHERE username = 'admin')
  FROM (SELECT id FROM branches LIMIT 1) b,
       (VALUES
         ('00000000-0000-0000-0008-000000000001', '00000000-0000-0000-0005-000000000001', '00000000-0000-0000-0004-000000000001',
          'Lentil Soup', 'ST-SOUP', 'Red lentils, cumin and lemon', 4.50, NULL::numeric, 0, TRUE),
         ('00000000-0000-0000-0008-000000000002', '00000000-0000-0000-0005-000000000001', '00000000-0000-0000-0004-000000000002',
          'Hummus', 'ST-HUMMUS', 'With olive oil and warm flatbread', 5.00, NULL, 0, TRUE),
         ('00000000-0000-0000-0008-000000000003', '00000000-0000-0000-0005-000000000001', '00000000-0000-0000-0004-000000000002',
          'Fattoush Salad', 'ST-FATTOUSH', 'Crisp flatbread, herbs and lemon', 6.00, NULL, 0, TRUE),
         ('00000000-0000-0000-0008-000000000004', '00000000-0000-0000-0005-000000000001', '00000000-0000-0000-0004-000000000001',
          'Falafel', 'ST-FALAFEL', 'Six pieces with tahini', 5.50, NULL, 0, TRUE),
         ('00000000-0000-0000-0008-000000000005', '00000000-0000-0000-0005-000000000002', '00000000-0000-0000-0004-000000000001',
          'Classic Burger', 'MN-BURGER', 'Beef patty in a toasted bun', 11.00, 10.50, 0, TRUE),
         ('00000000-0000-0000-0008-000000000006', '00000000-0000-0000-0005-000000000002', '00000000-0000-0000-0004-000000000001',
          'Chicken Shawarma Plate', 'MN-SHAWARMA', 'Marinated chicken, garlic sauce, flatbread', 12.50, 12.00, 0, TRUE),
         ('00000000-0000-0000-0008-000000000007', '00000000-0000-0000-0005-000000000002', '00000000-0000-0000-0004-000000000001',
          'Halloumi Wrap', 'MN-HALLOUMI', 'Grilled halloumi, tomato and mint', 9.00, 8.50, 0, TRUE),
         ('00000000-0000-0000-0008-000000000008', '00000000-0000-0000-0005-000000000002', '00000000-0000-0000-0004-000000000001',
          'Mixed Grill', 'MN-GRILL', 'Chicken and beef from the grill', 18.00, NULL, 0, TRUE),
         ('00000000-0000-0000-0008-000000000009', '00000000-0000-0000-0005-000000000003', '00000000-0000-0000-0004-000000000002',
          'Kunafa', 'DS-KUNAFA', 'Warm cheese pastry with syrup', 6.50, NULL, 1.80, FALSE),
         ('00000000-0000-0000-0008-000000000010', '00000000-0000-0000-0005-000000000003', '00000000-0000-0000-0004-000000000002',
          'Chocolate Cake', 'DS-CAKE', NULL, 5.50, NULL, 1.40, FALSE),
         ('00000000-0000-0000-0008-000000000011', '00000000-0000-0000-0005-000000000003', '00000000-0000-0000-0004-000000000002',
          'Ice Cream', 'DS-ICECREAM', 'Two scoops', 4.00, NULL, 0.90, FALSE),
         ('00000000-0000-0000-0008-000000000012', '00000000-0000-0000-0005-000000000004', '00000000-0000-0000-0004-000000000002',
          'Mint Lemonade', 'DR-LEMONADE', NULL, 3.50, NULL, 0, TRUE),
         ('00000000-0000-0000-0008-000000000013', '00000000-0000-0000-0005-000000000004', '00000000-0000-0000-0004-000000000002',
          'Fresh Orange Juice', 'DR-ORANGE', NULL, 4.00, NULL, 0, TRUE),
         ('00000000-0000-0000-0008-000000000014', '00000000-0000-0000-0005-000000000004', '00000000-0000-0000-0004-000000000002',
          'Turkish Coffee', 'DR-COFFEE', NULL, 2.50, NULL, 0.40, FALSE),
         ('00000000-0000-0000-0008-000000000015', '00000000-0000-0000-0005-000000000004', '00000000-0000-0000-0004-000000000002',
          'Cola', 'DR-COLA', 'Can, 330 ml', 2.50, NULL, 0.60, FALSE))
       v(id, category_id, station_id, name, sku, description, price, takeaway_price, cost, track_inventory);

INSERT INTO product_modifier_groups (product_id, group_id, sort_order) VALUES
  ('00000000-0000-0000-0008-000000000005', '00000000-0000-0000-0006-000000000001', 1),
  ('00000000-0000-0000-0008-000000000005', '00000000-0000-0000-0006-000000000002', 2),
  ('00000000-0000-0000-0008-000000000006', '00000000-0000-0000-0006-000000000001', 1),
  ('00000000-0000-0000-0008-000000000008', '00000000-0000-0000-0006-000000000001', 1),
  ('00000000-0000-0000-0008-000000000007', '00000000-0000-0000-0006-000000000002', 1),
  ('00000000-0000-0000-0008-000000000012', '00000000-0000-0000-0006-000000000003', 1),
  ('00000000-0000-0000-0008-000000000013', '00000000-0000-0000-0006-000000000003', 1),
  ('00000000-0000-0000-0008-000000000014', '00000000-0000-0000-0006-000000000004', 1);

-- Stock: a supplier, two locations, ingredients at their average cost.
INSERT INTO suppliers (id, branch_id, name, category, contact_name, email, phone, address, lead_days, rating)
SELECT '00000000-0000-0000-0009-000000000001', b.id, 'Cedar Fresh Foods', 'Produce and meat', 'Rami Khoury',
       'orders@cedarfresh.example', '+1 555 0100', '12 Market Road', 2, 4.5
  FROM (SELECT id FROM branches LIMIT 1) b;

INSERT INTO inventory_locations (id, branch_id, name, kind)
SELECT v.id::uuid, b.id, v.name, v.kind
  FROM (SELECT id FROM branches LIMIT 1) b,
       (VALUES ('00000000-0000-0000-000a-000000000001', 'Walk-in Cooler', 'cooler'),
               ('00000000-0000-0000-000a-000000000002', 'Dry Store', 'storage')) v(id, name, kind);

INSERT INTO ingredients (id, branch_id, name, sku, category, unit, reorder_point, avg_cost, supplier_id, track_expiry)
SELECT v.id::uuid, b.id, v.name, v.sku, v.category, v.unit, v.reorder_point, v.avg_cost,
       '00000000-0000-0000-0009-000000000001', TRUE
  FROM (SELECT id FROM branches LIMIT 1) b,
       (VALUES ('00000000-0000-0000-000b-000000000001', 'Beef Patty', 'IN-BEEF', 'Meat', 'pcs', 20, 1.80),
               ('00000000-0000-0000-000b-000000000002', 'Chicken Thigh', 'IN-CHICKEN', 'Meat', 'kg', 4, 6.50),
               ('00000000-0000-0000-000b-000000000003', 'Halloumi', 'IN-HALLOUMI', 'Dairy', 'kg', 1, 12.00),
               ('00000000-0000-0000-000b-000000000004', 'Lemons', 'IN-LEMON', 'Produce', 'kg', 2, 2.40),
               ('00000000-0000-0000-000b-000000000005', 'Fresh Mint', 'IN-MINT', 'Produce', 'kg', 0.3, 8.00),
               ('00000000-0000-0000-000b-000000000006', 'Oranges', 'IN-ORANGE', 'Produce', 'kg', 4, 1.90),
               ('00000000-0000-0000-000b-000000000007', 'Burger Bun', 'IN-BUN', 'Bakery', 'pcs', 20, 0.35),
               ('00000000-0000-0000-000b-000000000008', 'Flatbread', 'IN-FLATBREAD', 'Bakery', 'pcs', 30, 0.25),
               ('00000000-0000-0000-000b-000000000009', 'Chickpeas', 'IN-CHICKPEA', 'Dry goods', 'kg', 3, 2.20),
               ('00000000-0000-0000-000b-000000000010', 'Red Lentils', 'IN-LENTIL', 'Dry goods', 'kg', 3, 1.80),
               ('00000000-0000-0000-000b-000000000011', 'Rice', 'IN-RICE', 'Dry goods', 'kg', 5, 1.60),
               ('00000000-0000-0000-000b-000000000012', 'Potatoes', 'IN-POTATO', 'Produce', 'kg', 8, 0.90))
       v(id, name, sku, category, unit, reorder_point, avg_cost);

-- Opening stock as received batches; where an ingredient has two, the one that expires first is used
-- first. An ingredient's batches average to its average cost above.
INSERT INTO inventory_batches (id, ingredient_id, location_id, batch_no, quantity, unit_cost, received_at, expires_at,
                               source_type)
SELECT v.id::uuid, v.ingredient_id::uuid, v.location_id::uuid, v.batch_no, v.quantity, v.unit_cost,
       now() - interval '1 day', CURRENT_DATE + v.days, 'purchase_receipt'
  FROM (VALUES
    ('00000000-0000-0000-000c-000000000001', '00000000-0000-0000-000b-000000000001', '00000000-0000-0000-000a-000000000001', 'BEEF-0412', 20, 1.75, 3),
    ('00000000-0000-0000-000c-000000000002', '00000000-0000-0000-000b-000000000001', '00000000-0000-0000-000a-000000000001', 'BEEF-0419', 40, 1.825, 10),
    ('00000000-0000-0000-000c-000000000003', '00000000-0000-0000-000b-000000000002', '00000000-0000-0000-000a-000000000001', 'CHK-0415', 8, 6.40, 2),
    ('00000000-0000-0000-000c-000000000004', '00000000-0000-0000-000b-000000000002', '00000000-0000-0000-000a-000000000001', 'CHK-0420', 8, 6.60, 6),
    ('00000000-0000-0000-000c-000000000005', '00000000-0000-0000-000b-000000000003', '00000000-0000-0000-000a-000000000001', 'HAL-0401', 3, 12.00, 21),
    ('00000000-0000-0000-000c-000000000006', '00000000-0000-0000-000b-000000000004', '00000000-0000-0000-000a-000000000001', 'LEM-0418', 6, 2.40, 9),
    ('00000000-0000-0000-000c-000000000007', '00000000-0000-0000-000b-000000000005', '00000000-0000-0000-000a-000000000001', 'MNT-0420', 1, 8.00, 4),
    ('00000000-0000-0000-000c-000000000008', '00000000-0000-0000-000b-000000000006', '00000000-0000-0000-000a-000000000001', 'ORG-0417', 12, 1.90, 12),
    ('00000000-0000-0000-000c-000000000009', '00000000-0000-0000-000b-000000000007', '00000000-0000-0000-000a-000000000002', 'BUN-0419', 30, 0.34, 2),
    ('00000000-0000-0000-000c-000000000010', '00000000-0000-0000-000b-000000000007', '00000000-0000-0000-000a-000000000002', 'BUN-0421', 30, 0.36, 5),
    ('00000000-0000-0000-000c-000000000011', '00000000-0000-0000-000b-000000000008', '00000000-0000-0000-000a-000000000002', 'FLT-0420', 60, 0.25, 4),
    ('00000000-0000-0000-000c-000000000012', '00000000-0000-0000-000b-000000000009', '00000000-0000-0000-000a-000000000002', 'CKP-0310', 10, 2.20, 180),
    ('00000000-0000-0000-000c-000000000013', '00000000-0000-0000-000b-000000000010', '00000000-0000-0000-000a-000000000002', 'LNT-0305', 8, 1.80, 240),
    ('00000000-0000-0000-000c-000000000014', '00000000-0000-0000-000b-000000000011', '00000000-0000-0000-000a-000000000002', 'RCE-0301', 20, 1.60, 300),
    ('00000000-0000-0000-000c-000000000015', '00000000-0000-0000-000b-000000000012', '00000000-0000-0000-000a-000000000002', 'POT-0416', 25, 0.90, 14))
    v(id, ingredient_id, location_id, batch_no, quantity, unit_cost, days);

-- Each batch as a stock receipt would book it: its balance and its ledger row.
INSERT INTO inventory_balances (ingredient_id, location_id, on_hand)
SELECT ingredient_id, location_id, sum(quantity)
  FROM inventory_batches WHERE id::text LIKE '00000000-0000-0000-000c-%'
 GROUP BY ingredient_id, location_id;

INSERT INTO stock_movements (branch_id, ingredient_id, location_id, batch_id, kind, quantity, unit_cost,
                             reference_type, reason, created_by, created_at)
SELECT (SELECT id FROM branches LIMIT 1), x.ingredient_id, x.location_id, x.id, 'receipt', x.quantity, x.unit_cost,
       'inventory_receive', 'received stock', (SELECT id FROM users WHERE username = 'admin'), x.received_at
  FROM inventory_batches x WHERE x.id::text LIKE '00000000-0000-0000-000c-%'
 ORDER BY x.id;

-- Recipes, version 1, per unit of the product. Their cost is worked out below from the average costs.
INSERT INTO recipes (id, product_id, version, is_current)
SELECT ('00000000-0000-0000-000d-' || substr(p.id::text, 25))::uuid, p.id, 1, TRUE
  FROM products p
 WHERE p.id IN ('00000000-0000-0000-0008-000000000001', '00000000-0000-0000-0008-000000000002',
                '00000000-0000-0000-0008-000000000003', '00000000-0000-0000-0008-000000000004',
                '00000000-0000-0000-0008-000000000005', '00000000-0000-0000-0008-000000000006',
                '00000000-0000-0000-0008-000000000007', '00000000-0000-0000-0008-000000000008',
                '00000000-0000-0000-0008-000000000012', '00000000-0000-0000-0008-000000000013');

INSERT INTO recipe_items (recipe_id, ingredient_id, quantity, unit, yield_pct)
SELECT ('00000000-0000-0000-000d-' || v.product)::uuid, ('00000000-0000-0000-000b-' || v.ingredient)::uuid,
       v.quantity, i.unit, v.yield_pct
  FROM (VALUES
    -- Lentil Soup
    ('000000000001', '000000000010', 0.08, 100), ('000000000001', '000000000004', 0.02, 100),
    -- Hummus
    ('000000000002', '000000000009', 0.10, 100), ('000000000002', '000000000004', 0.02, 100),
    ('000000000002', '000000000008', 1, 100),
    -- Fattoush Salad
    ('000000000003', '000000000008', 0.5, 100), ('000000000003', '000000000004', 0.03, 100),
    ('000000000003', '000000000005', 0.01, 100),
    -- Falafel
    ('000000000004', '000000000009', 0.12, 100),
    -- Classic Burger: a patty, a bun and fries, a tenth of the potatoes lost in peeling
    ('000000000005', '000000000001', 1, 100), ('000000000005', '000000000007', 1, 100),
    ('000000000005', '000000000012', 0.2, 90),
    -- Chicken Shawarma Plate
    ('000000000006', '000000000002', 0.22, 100), ('000000000006', '000000000011', 0.12, 100),
    ('000000000006', '000000000008', 1, 100),
    -- Halloumi Wrap
    ('000000000007', '000000000003', 0.1, 100), ('000000000007', '000000000008', 1, 100),
    ('000000000007', '000000000005', 0.005, 100),
    -- Mixed Grill
    ('000000000008', '000000000002', 0.2, 100), ('000000000008', '000000000001', 1, 100),
    ('000000000008', '000000000011', 0.12, 100),
    -- Mint Lemonade
    ('000000000012', '000000000004', 0.15, 100), ('000000000012', '000000000005', 0.01, 100),
    -- Fresh Orange Juice
    ('000000000013', '000000000006', 0.4, 100))
    v(product, ingredient, quantity, yield_pct)
  JOIN ingredients i ON i.id = ('00000000-0000-0000-000b-' || v.ingredient)::uuid;

-- As saving a recipe prices it: quantity times average cost, the yield left out.
UPDATE recipes r SET total_cost = c.total
  FROM (SELECT ri.recipe_id, sum(ri.quantity * i.avg_cost) AS total
          FROM recipe_items ri JOIN ingredients i ON i.id = ri.ingredient_id
         WHERE ri.recipe_id::text LIKE '00000000-0000-0000-000d-%'
         GROUP BY ri.recipe_id) c
 WHERE r.id = c.recipe_id;
UPDATE products p SET cost = r.total_cost FROM recipes r
 WHERE r.product_id = p.id AND r.id::text LIKE '00000000-0000-0000-000d-%';

-- Staff: four users who share the owner's password hash, each with a seeded role and an employee record.
INSERT INTO users (id, branch_id, username, display_name, password_hash)
SELECT v.id::uuid, a.branch_id, v.username, v.display_name, a.password_hash
  FROM (SELECT branch_id, password_hash FROM users WHERE username = 'admin') a,
       (VALUES ('00000000-0000-0000-000e-000000000001', 'manager', 'Nadia Karam'),
               ('00000000-0000-0000-000e-000000000002', 'cashier', 'Omar Saleh'),
               ('00000000-0000-0000-000e-000000000003', 'waiter', 'Lina Farah'),
               ('00000000-0000-0000-000e-000000000004', 'cook', 'Sami Aziz')) v(id, username, display_name);

INSERT INTO user_roles (user_id, role_id)
SELECT v.user_id::uuid, r.id
  FROM (VALUES ('00000000-0000-0000-000e-000000000001', 'manager'),
               ('00000000-0000-0000-000e-000000000002', 'cashier'),
               ('00000000-0000-0000-000e-000000000003', 'waiter'),
               ('00000000-0000-0000-000e-000000000004', 'kitchen')) v(user_id, role)
  JOIN roles r ON r.name = v.role;

INSERT INTO employees (id, user_id, branch_id, job_title, hourly_rate, hired_at)
SELECT v.id::uuid, v.user_id::uuid, b.id, v.job_title, v.hourly_rate, v.hired_at::date
  FROM (SELECT id FROM branches LIMIT 1) b,
       (VALUES ('00000000-0000-0000-000f-000000000001', '00000000-0000-0000-000e-000000000001', 'Manager', 24.00, '2023-03-01'),
               ('00000000-0000-0000-000f-000000000002', '00000000-0000-0000-000e-000000000002', 'Cashier', 15.50, '2024-02-12'),
               ('00000000-0000-0000-000f-000000000003', '00000000-0000-0000-000e-000000000003', 'Waiter', 14.00, '2024-05-20'),
               ('00000000-0000-0000-000f-000000000004', '00000000-0000-0000-000e-000000000004', 'Cook', 17.00, '2023-09-04'))
       v(id, user_id, job_title, hourly_rate, hired_at);

-- The seeded roles start without grants; these let each do their job. Grants the owner already gave stay.
INSERT INTO role_permissions (role_id, permission_id)
SELECT r.id, p.id
  FROM (VALUES
    ('waiter', ARRAY['restaurant.view', 'products.view', 'orders.view', 'orders.create', 'orders.edit',
                     'orders.fire', 'payment.collect', 'reservations.view', 'customers.view',
                     'employees.view', 'employees.edit']),
    ('cashier', ARRAY['pos.view', 'pos.create', 'pos.edit', 'restaurant.view', 'products.view', 'orders.view',
                      'orders.create', 'orders.edit', 'orders.fire', 'payments.view', 'payments.create',
                      'payment.collect', 'discount.apply', 'customers.view', 'customers.create']),
    ('kitchen', ARRAY['kitchen.view', 'kitchen.edit', 'orders.view', 'products.view', 'inventory.view',
                      'inventory.waste'])) v(role, codes)
  JOIN roles r ON r.name = v.role
  JOIN permissions p ON p.code = ANY (v.codes)
UNION ALL
-- The manager runs the restaurant; roles, backups and updates stay with the owner.
SELECT r.id, p.id
  FROM roles r, permissions p
 WHERE r.name = 'manager' AND p.code NOT IN ('roles.manage', 'backup.manage', 'update.manage')
ON CONFLICT DO NOTHING;

COMMIT;
