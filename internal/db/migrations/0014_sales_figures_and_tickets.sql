-- Reads that follow what they show, not the whole history.

-- A product's sales figures (the quantity and line totals of the lines of its orders that are ready,
-- paid or completed) are kept as they change, instead of summed over every order line ever made at
-- each read of the menu. Every change adds a row of differences, so that sales running at once never
-- wait on one another; a read sums the product's rows, which are folded into one as they pile up.
-- `lines` counts the lines behind the figures: with none, the product shows as never sold.
--
-- A restore of a backup taken before this file (pg_restore -c) recreates the orders without these
-- triggers and leaves what it does not know of in place; the server then runs this file again. So it
-- replaces what it finds, and the table has no reference to the products, which would stop the restore
-- from dropping them.
DROP TABLE IF EXISTS product_sales;
CREATE TABLE product_sales (
  product_id UUID NOT NULL,
  quantity   NUMERIC NOT NULL,
  line_total NUMERIC NOT NULL,
  lines      BIGINT NOT NULL
);
CREATE INDEX idx_product_sales ON product_sales (product_id);

CREATE OR REPLACE FUNCTION sales_counted(status TEXT) RETURNS BOOLEAN LANGUAGE sql IMMUTABLE AS $$
  SELECT COALESCE(status IN ('completed', 'ready', 'paid'), false)
$$;

-- Folds a product's rows into one. Rows locked by another fold, or by a sale that has not committed, are
-- left for a later one: a fold never waits.
CREATE OR REPLACE FUNCTION fold_product_sales(product UUID) RETURNS void LANGUAGE sql AS $$
  WITH gone AS (
    DELETE FROM product_sales
     WHERE ctid = ANY (ARRAY(SELECT ctid FROM product_sales WHERE product_id = product FOR UPDATE SKIP LOCKED))
    RETURNING quantity, line_total, lines)
  INSERT INTO product_sales (product_id, quantity, line_total, lines)
  SELECT product, sum(quantity), sum(line_total), sum(lines) FROM gone HAVING count(*) > 0
$$;

CREATE OR REPLACE FUNCTION add_product_sales(product UUID, qty NUMERIC, total NUMERIC, n BIGINT)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO product_sales (product_id, quantity, line_total, lines) VALUES (product, qty, total, n);
  IF (SELECT count(*) FROM (SELECT 1 FROM product_sales s WHERE s.product_id = product LIMIT 33) recent) > 32 THEN
    PERFORM fold_product_sales(product);
  END IF;
END $$;

-- Each statement adds its differences once per product, whatever the number of rows it wrote, so that
-- a bulk load costs one addition per product, not one per line.

-- Orders that start or stop counting add or take away all their lines.
CREATE OR REPLACE FUNCTION product_sales_of_orders() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  d RECORD;
BEGIN
  FOR d IN SELECT i.product_id, sum(f.direction * i.quantity) AS quantity,
                  sum(f.direction * i.line_total) AS line_total, sum(f.direction) AS n
             FROM (SELECT n.id, CASE WHEN sales_counted(n.status) THEN 1 ELSE -1 END AS direction
                     FROM before_orders b JOIN after_orders n ON n.id = b.id
                    WHERE sales_counted(b.status) <> sales_counted(n.status)) f
             JOIN order_items i ON i.order_id = f.id
            GROUP BY i.product_id ORDER BY i.product_id LOOP
    PERFORM add_product_sales(d.product_id, d.quantity, d.line_total, d.n);
  END LOOP;
  RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS product_sales_of_orders ON orders;
CREATE TRIGGER product_sales_of_orders AFTER UPDATE ON orders
  REFERENCING OLD TABLE AS before_orders NEW TABLE AS after_orders
  FOR EACH STATEMENT EXECUTE FUNCTION product_sales_of_orders();

-- An order deleted while it counts takes its lines away first, while they are still there (they go with
-- it, and then find no order).
CREATE OR REPLACE FUNCTION product_sales_of_deleted_order() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  d RECORD;
BEGIN
  FOR d IN SELECT i.product_id, sum(i.quantity) AS quantity, sum(i.line_total) AS line_total, count(*) AS n
             FROM order_items i WHERE i.order_id = OLD.id GROUP BY i.product_id ORDER BY i.product_id LOOP
    PERFORM add_product_sales(d.product_id, -d.quantity, -d.line_total, -d.n);
  END LOOP;
  RETURN OLD;
END $$;

DROP TRIGGER IF EXISTS product_sales_of_deleted_order ON orders;
CREATE TRIGGER product_sales_of_deleted_order BEFORE DELETE ON orders
  FOR EACH ROW WHEN (sales_counted(OLD.status))
  EXECUTE FUNCTION product_sales_of_deleted_order();

-- Lines written while their order counts change the figures. Their orders' rows are locked first, so
-- that a change of an order's status, which sums the lines it can see, comes wholly before or wholly
-- after these lines.
CREATE OR REPLACE FUNCTION product_sales_of_lines() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  d RECORD;
BEGIN
  IF TG_OP = 'INSERT' THEN
    PERFORM 1 FROM orders o WHERE o.id IN (SELECT order_id FROM new_lines) ORDER BY o.id FOR SHARE;
    FOR d IN SELECT l.product_id, sum(l.quantity) AS quantity, sum(l.line_total) AS line_total, count(*) AS n
               FROM new_lines l JOIN orders o ON o.id = l.order_id
              WHERE sales_counted(o.status) GROUP BY l.product_id ORDER BY l.product_id LOOP
      PERFORM add_product_sales(d.product_id, d.quantity, d.line_total, d.n);
    END LOOP;
  ELSIF TG_OP = 'DELETE' THEN
    PERFORM 1 FROM orders o WHERE o.id IN (SELECT order_id FROM old_lines) ORDER BY o.id FOR SHARE;
    FOR d IN SELECT l.product_id, sum(l.quantity) AS quantity, sum(l.line_total) AS line_total, count(*) AS n
               FROM old_lines l JOIN orders o ON o.id = l.order_id
              WHERE sales_counted(o.status) GROUP BY l.product_id ORDER BY l.product_id LOOP
      PERFORM add_product_sales(d.product_id, -d.quantity, -d.line_total, -d.n);
    END LOOP;
  ELSE
    -- Only the lines whose order, product, quantity or total changed: the old line goes, the new comes.
    PERFORM 1 FROM orders o
     WHERE o.id IN (SELECT x.order_id
                      FROM old_lines b JOIN new_lines a ON a.id = b.id
                     CROSS JOIN LATERAL (VALUES (b.order_id), (a.order_id)) x(order_id)
                     WHERE (b.order_id, b.product_id, b.quantity, b.line_total) IS DISTINCT FROM
                           (a.order_id, a.product_id, a.quantity, a.line_total))
     ORDER BY o.id FOR SHARE;
    FOR d IN SELECT x.product_id, sum(x.sign * x.quantity) AS quantity, sum(x.sign * x.line_total) AS line_total,
                    sum(x.sign) AS n
               FROM old_lines b JOIN new_lines a ON a.id = b.id
              CROSS JOIN LATERAL (VALUES (b.order_id, b.product_id, b.quantity, b.line_total, -1),
                                         (a.order_id, a.product_id, a.quantity, a.line_total, 1))
                    x(order_id, product_id, quantity, line_total, sign)
               JOIN orders o ON o.id = x.order_id
              WHERE (b.order_id, b.product_id, b.quantity, b.line_total) IS DISTINCT FROM
                    (a.order_id, a.product_id, a.quantity, a.line_total)
                AND sales_counted(o.status)
              GROUP BY x.product_id ORDER BY x.product_id LOOP
      PERFORM add_product_sales(d.product_id, d.quantity, d.line_total, d.n);
    END LOOP;
  END IF;
  RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS product_sales_of_added_lines ON order_items;
CREATE TRIGGER product_sales_of_added_lines AFTER INSERT ON order_items
  REFERENCING NEW TABLE AS new_lines FOR EACH STATEMENT EXECUTE FUNCTION product_sales_of_lines();
DROP TRIGGER IF EXISTS product_sales_of_removed_lines ON order_items;
CREATE TRIGGER product_sales_of_removed_lines AFTER DELETE ON order_items
  REFERENCING OLD TABLE AS old_lines FOR EACH STATEMENT EXECUTE FUNCTION product_sales_of_lines();
DROP TRIGGER IF EXISTS product_sales_of_changed_lines ON order_items;
CREATE TRIGGER product_sales_of_changed_lines AFTER UPDATE ON order_items
  REFERENCING OLD TABLE AS old_lines NEW TABLE AS new_lines FOR EACH STATEMENT EXECUTE FUNCTION product_sales_of_lines();

INSERT INTO product_sales (product_id, quantity, line_total, lines)
SELECT i.product_id, sum(i.quantity), sum(i.line_total), count(*)
  FROM order_items i JOIN orders o ON o.id = i.order_id
 WHERE sales_counted(o.status)
 GROUP BY i.product_id;

-- Reads of a few rows of a long history, from indexes: an order's tickets (its view, a ticket's move),
-- the stations' load of the last hours, an order's refunds (read at every payment), a customer's
-- orders, the open shifts (the staff list and tiles) and the shifts of a window or a page.
CREATE INDEX IF NOT EXISTS idx_tickets_order ON kitchen_tickets (order_id);
CREATE INDEX IF NOT EXISTS idx_tickets_created ON kitchen_tickets (created_at);
CREATE INDEX IF NOT EXISTS idx_refunds_order ON refunds (order_id);
CREATE INDEX IF NOT EXISTS idx_orders_customer ON orders (customer_id) WHERE customer_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_shifts_open ON shifts (employee_id) WHERE status = 'open';
CREATE INDEX IF NOT EXISTS idx_shifts_started ON shifts (started_at);

-- The kitchen's tickets are read a few at a time from indexes. Past a few megabytes the planner would
-- rather scan them in parallel, whose start alone costs more than those reads.
ALTER TABLE kitchen_tickets SET (parallel_workers = 0);
