-- The sales figures of a sale, at fewer statements.
--
-- Sending a sale's lines to the kitchen, and every later change of their status, updates lines whose
-- figures stay as they were: the lines' trigger now sees that in one comparison and stops, where it
-- went on to look up and lock their orders to find nothing to count.
--
-- A payment adds its order's figures to this session's rows in the statement that sums them; only the
-- products this session has no row of yet go on to the statement that adds rows, and fold piled ones.
--
-- An order's triggers ask whether it counts in the statuses themselves. A trigger's condition is made
-- ready again by every statement that fires it, and a call of sales_counted there is parsed and planned
-- each time: twice for every change of an order's status. The statuses are those of sales_counted.
--
-- Run again after the sales figures' files when a restore of an older backup brings those back.

DROP TRIGGER IF EXISTS product_sales_of_orders ON orders;
CREATE TRIGGER product_sales_of_orders AFTER UPDATE OF status ON orders
  FOR EACH ROW WHEN ((OLD.status IN ('completed', 'ready', 'paid')) <> (NEW.status IN ('completed', 'ready', 'paid')))
  EXECUTE FUNCTION product_sales_of_order();
DROP TRIGGER IF EXISTS product_sales_of_deleted_order ON orders;
CREATE TRIGGER product_sales_of_deleted_order BEFORE DELETE ON orders
  FOR EACH ROW WHEN (OLD.status IN ('completed', 'ready', 'paid')) EXECUTE FUNCTION product_sales_of_deleted_order();

CREATE OR REPLACE FUNCTION product_sales_of_order() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  direction INT := CASE WHEN sales_counted(NEW.status) THEN 1 ELSE -1 END;
  d RECORD;
BEGIN
  WITH s AS MATERIALIZED (
    SELECT i.product_id, direction * sum(i.quantity) AS qty, direction * sum(i.line_total) AS total,
           direction * count(*) AS n
      FROM order_items i WHERE i.order_id = NEW.id GROUP BY i.product_id),
       changed AS (
    UPDATE product_sales p
       SET quantity = p.quantity + s.qty, line_total = p.line_total + s.total, lines = p.lines + s.n
      FROM s WHERE p.product_id = s.product_id AND p.slot = pg_backend_pid()
    RETURNING p.product_id)
  SELECT array_agg(product_id) AS products, array_agg(qty) AS qty, array_agg(total) AS total, array_agg(n) AS n
    INTO d
    FROM s WHERE NOT EXISTS (SELECT 1 FROM changed c WHERE c.product_id = s.product_id);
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
    -- Old and new lines are as many: when the old ones, as the figures see them, are all among the new,
    -- the two are the same. A change of their status alone (sent, served) ends here.
    IF NOT EXISTS (SELECT id, order_id, product_id, quantity, line_total FROM old_lines
                   EXCEPT ALL SELECT id, order_id, product_id, quantity, line_total FROM new_lines) THEN
      RETURN NULL;
    END IF;
    -- Only the lines whose order, product, quantity or total changed.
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
