-- The sales figures in a row per product and database session, changed in place; and the figures of
-- lines written in bulk at a cost that follows the lines.
--
-- A row of differences for every change, folded as they piled up, left between two vacuums a trail of
-- dead rows in the table's index that every later look at the product walked: a payment's figures cost
-- several times as much a minute after a vacuum as right after it. A session's changes now go into its own
-- row of the product, updated in place: no other session writes it, so sales running at once still
-- never wait on one another, and an update of columns no index holds leaves the index as it was.
-- The rows of sessions that have gone are folded into one as they pile up.
--
-- A trigger's statements keep the plan made at their first runs, when a statement had written a line or
-- two: such a plan matches the written lines with their orders one by one against every other, which for
-- a statement of thousands of lines costs their square (minutes for an import of a year of orders).
-- So the written lines meet the orders only through the orders' index, and the figures are summed by a
-- statement planned afresh for the lines at hand, run only when some of them belong to orders that
-- count: a sale's lines, written while their order is open, lock their order and stop there.
--
-- An update compares the lines before and after as sets, which no plan matches row by row: unchanged
-- lines cancel out, and a line whose id changed goes and comes like any other change.
--
-- Run again after the sales figures' files when a restore of an older backup brings those back.

ALTER TABLE product_sales ADD COLUMN IF NOT EXISTS slot INT NOT NULL DEFAULT 0;
ALTER TABLE product_sales SET (fillfactor = 50);

WITH gone AS (DELETE FROM product_sales RETURNING product_id, quantity, line_total, lines)
INSERT INTO product_sales (product_id, slot, quantity, line_total, lines)
SELECT product_id, 0, sum(quantity), sum(line_total), sum(lines) FROM gone GROUP BY product_id;

-- Under the index's old name, which a restore of an older backup drops.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_index i WHERE i.indexrelid = 'idx_product_sales'::regclass AND i.indisunique) THEN
    DROP INDEX idx_product_sales;
    CREATE UNIQUE INDEX idx_product_sales ON product_sales (product_id, slot);
  END IF;
END $$;

-- Adds each product's differences to this session's row of it. Rows pile up only as sessions come and go,
-- so only a session's first row of a product looks for products that hold more than 32 and folds them.
-- `products` and the differences are parallel arrays of distinct products.
CREATE OR REPLACE FUNCTION add_product_sales_rows(products UUID[], qty NUMERIC[], total NUMERIC[], n BIGINT[])
RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  changed INT;
BEGIN
  WITH updated AS (
    UPDATE product_sales s
       SET quantity = s.quantity + d.qty, line_total = s.line_total + d.total, lines = s.lines + d.n
      FROM unnest(products, qty, total, n) d(product, qty, total, n)
     WHERE s.product_id = d.product AND s.slot = pg_backend_pid()
    RETURNING 1)
  SELECT count(*) INTO changed FROM updated;
  IF changed = cardinality(products) THEN RETURN; END IF;
  INSERT INTO product_sales (product_id, slot, quantity, line_total, lines)
  SELECT d.product, pg_backend_pid(), d.qty, d.total, d.n FROM unnest(products, qty, total, n) d(product, qty, total, n)
   WHERE NOT EXISTS (SELECT 1 FROM product_sales s WHERE s.product_id = d.product AND s.slot = pg_backend_pid());
  PERFORM fold_product_sales(p.product_id)
     FROM (SELECT s.product_id FROM product_sales s WHERE s.product_id = ANY (products)
            GROUP BY s.product_id HAVING count(*) > 32 ORDER BY s.product_id) p;
END $$;
-- fold_piled_product_sales is no longer called, and stays: a restore of an older backup drops it.

CREATE OR REPLACE FUNCTION add_product_sales(product UUID, qty NUMERIC, total NUMERIC, n BIGINT)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  PERFORM add_product_sales_rows(ARRAY[product], ARRAY[qty], ARRAY[total], ARRAY[n]);
END $$;

-- Folds the product's rows but this session's into this session's row. Rows of sessions in the middle
-- of a change are left for a later fold: a fold never waits.
CREATE OR REPLACE FUNCTION fold_product_sales(product UUID) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  IF NOT pg_try_advisory_xact_lock(14, hashtext(product::text)) THEN RETURN; END IF;
  WITH gone AS (
    DELETE FROM product_sales
     WHERE ctid = ANY (ARRAY(SELECT ctid FROM product_sales
                              WHERE product_id = product AND slot <> pg_backend_pid() FOR UPDATE SKIP LOCKED))
    RETURNING quantity, line_total, lines)
  INSERT INTO product_sales AS s (product_id, slot, quantity, line_total, lines)
  SELECT product, pg_backend_pid(), sum(quantity), sum(line_total), sum(lines) FROM gone HAVING count(*) > 0
  ON CONFLICT (product_id, slot) DO UPDATE
     SET quantity = s.quantity + EXCLUDED.quantity, line_total = s.line_total + EXCLUDED.line_total,
         lines = s.lines + EXCLUDED.lines;
END $$;

CREATE OR REPLACE FUNCTION product_sales_of_order() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  direction INT := CASE WHEN sales_counted(NEW.status) THEN 1 ELSE -1 END;
  d RECORD;
BEGIN
  SELECT array_agg(product_id) AS products, array_agg(qty) AS qty, array_agg(total) AS total, array_agg(n) AS n
    INTO d
    FROM (SELECT i.product_id, direction * sum(i.quantity) AS qty, direction * sum(i.line_total) AS total,
                 direction * count(*) AS n
            FROM order_items i WHERE i.order_id = NEW.id GROUP BY i.product_id) s;
  IF d.products IS NOT NULL THEN PERFORM add_product_sales_rows(d.products, d.qty, d.total, d.n); END IF;
  RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION product_sales_of_lines() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  written TEXT;
  counted UUID[];
  d RECORD;
BEGIN
  -- The lines' orders are locked, in id order, in the statement that reads their status: a row locked
  -- after waiting for another writer is read as that writer left it, so the status judged is the one
  -- that holds. Every one is locked, counted or not (the status is judged outside the locking part),
  -- so that a change of status waits for these lines.
  IF TG_OP = 'INSERT' THEN
    written := 'SELECT order_id, product_id, quantity, line_total, 1 AS sign FROM new_lines';
    WITH o AS MATERIALIZED (SELECT o.id, o.status FROM orders o WHERE o.id IN (SELECT order_id FROM new_lines)
                             ORDER BY o.id FOR SHARE)
    SELECT array_agg(o.id) INTO counted FROM o WHERE sales_counted(o.status);
  ELSIF TG_OP = 'DELETE' THEN
    written := 'SELECT order_id, product_id, quantity, line_total, -1 AS sign FROM old_lines';
    WITH o AS MATERIALIZED (SELECT o.id, o.status FROM orders o WHERE o.id IN (SELECT order_id FROM old_lines)
                             ORDER BY o.id FOR SHARE)
    SELECT array_agg(o.id) INTO counted FROM o WHERE sales_counted(o.status);
  ELSE
    -- Only the lines whose order, product, quantity or total changed: a change of their status alone
    -- (sent, served) locks and writes nothing.
    written := '(SELECT order_id, product_id, quantity, line_total, -1 AS sign
                   FROM (SELECT id, order_id, product_id, quantity, line_total FROM old_lines
                         EXCEPT ALL SELECT id, order_id, product_id, quantity, line_total FROM new_lines) b)
                UNION ALL
                (SELECT order_id, product_id, quantity, line_total, 1
                   FROM (SELECT id, order_id, product_id, quantity, line_total FROM new_lines
                         EXCEPT ALL SELECT id, order_id, product_id, quantity, line_total FROM old_lines) a)';
    WITH changed AS (
      (SELECT id, order_id, product_id, quantity, line_total FROM old_lines
       EXCEPT ALL SELECT id, order_id, product_id, quantity, line_total FROM new_lines)
      UNION ALL
      (SELECT id, order_id, product_id, quantity, line_total FROM new_lines
       EXCEPT ALL SELECT id, order_id, product_id, quantity, line_total FROM old_lines)),
         o AS MATERIALIZED (SELECT o.id, o.status FROM orders o WHERE o.id IN (SELECT order_id FROM changed)
                             ORDER BY o.id FOR SHARE)
    SELECT array_agg(o.id) INTO counted FROM o WHERE sales_counted(o.status);
  END IF;
  IF counted IS NULL THEN RETURN NULL; END IF;
  EXECUTE 'SELECT array_agg(product_id) AS products, array_agg(qty) AS qty, array_agg(total) AS total,
                  array_agg(n) AS n
             FROM (SELECT product_id, sum(sign * quantity) AS qty, sum(sign * line_total) AS total, sum(sign) AS n
                     FROM (' || written || ') w
                    WHERE order_id = ANY ($1) GROUP BY product_id) s' INTO d USING counted;
  IF d.products IS NOT NULL THEN PERFORM add_product_sales_rows(d.products, d.qty, d.total, d.n); END IF;
  RETURN NULL;
END $$;
