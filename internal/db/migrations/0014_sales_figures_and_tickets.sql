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

-- An order that starts or stops counting adds or takes away all its lines.
CREATE OR REPLACE FUNCTION product_sales_of_order() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  direction INT := CASE WHEN TG_OP = 'UPDATE' AND sales_counted(NEW.status) THEN 1 ELSE -1 END;
  line RECORD;
BEGIN
  FOR line IN SELECT i.product_id, sum(i.quantity) AS quantity, sum(i.line_total) AS line_total, count(*) AS n
                FROM order_items i WHERE i.order_id = OLD.id GROUP BY i.product_id ORDER BY i.product_id LOOP
    PERFORM add_product_sales(line.product_id, direction * line.quantity, direction * line.line_total,
                              direction * line.n);
  END LOOP;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS product_sales_of_order ON orders;
CREATE TRIGGER product_sales_of_order AFTER UPDATE OF status ON orders
  FOR EACH ROW WHEN (sales_counted(OLD.status) <> sales_counted(NEW.status))
  EXECUTE FUNCTION product_sales_of_order();
-- Before the delete, while its lines are still there (they go with it, and then find no order).
DROP TRIGGER IF EXISTS product_sales_of_deleted_order ON orders;
CREATE TRIGGER product_sales_of_deleted_order BEFORE DELETE ON orders
  FOR EACH ROW WHEN (sales_counted(OLD.status))
  EXECUTE FUNCTION product_sales_of_order();

-- A line written while its order counts changes the figures. The order's row is locked first, so that a
-- change of its status, which sums the lines it can see, comes wholly before or wholly after this line.
CREATE OR REPLACE FUNCTION product_sales_of_line() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  s TEXT;
BEGIN
  IF TG_OP IN ('UPDATE', 'DELETE') THEN
    SELECT o.status INTO s FROM orders o WHERE o.id = OLD.order_id FOR SHARE;
    IF sales_counted(s) THEN
      PERFORM add_product_sales(OLD.product_id, -OLD.quantity, -OLD.line_total, -1);
    END IF;
  END IF;
  IF TG_OP IN ('UPDATE', 'INSERT') THEN
    SELECT o.status INTO s FROM orders o WHERE o.id = NEW.order_id FOR SHARE;
    IF sales_counted(s) THEN
      PERFORM add_product_sales(NEW.product_id, NEW.quantity, NEW.line_total, 1);
    END IF;
  END IF;
  RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS product_sales_of_line ON order_items;
CREATE TRIGGER product_sales_of_line AFTER INSERT OR DELETE ON order_items
  FOR EACH ROW EXECUTE FUNCTION product_sales_of_line();
DROP TRIGGER IF EXISTS product_sales_of_changed_line ON order_items;
CREATE TRIGGER product_sales_of_changed_line AFTER UPDATE OF order_id, product_id, quantity, line_total ON order_items
  FOR EACH ROW WHEN (OLD.order_id IS DISTINCT FROM NEW.order_id OR OLD.product_id IS DISTINCT FROM NEW.product_id
                     OR OLD.quantity IS DISTINCT FROM NEW.quantity OR OLD.line_total IS DISTINCT FROM NEW.line_total)
  EXECUTE FUNCTION product_sales_of_line();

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
