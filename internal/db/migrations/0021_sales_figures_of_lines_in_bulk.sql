-- The sales figures of lines written in bulk: the same figures, at a cost that follows the lines.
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

CREATE OR REPLACE FUNCTION product_sales_of_lines() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  written TEXT;
  counted UUID[];
  products UUID[];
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
  EXECUTE 'WITH added AS (
             INSERT INTO product_sales (product_id, quantity, line_total, lines)
             SELECT product_id, sum(sign * quantity), sum(sign * line_total), sum(sign)
               FROM (' || written || ') w
              WHERE order_id = ANY ($1) GROUP BY product_id
             RETURNING product_id)
           SELECT array_agg(product_id) FROM added' INTO products USING counted;
  IF products IS NOT NULL THEN PERFORM fold_piled_product_sales(products); END IF;
  RETURN NULL;
END $$;
