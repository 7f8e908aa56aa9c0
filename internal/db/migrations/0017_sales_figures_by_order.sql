-- The sales figures' triggers, cheaper for a sale and the same in what they keep.
--
-- An order's figures change only when it starts or stops counting: a trigger on each such row, rather
-- than on every statement that updates orders, so that a sale's many updates of its order (totals,
-- firing, payments) capture and join nothing.
--
-- Each trigger writes its differences in one statement, a row per product, and then looks once for the
-- products whose rows have piled up. The lines' orders are locked in that same statement: a row locked
-- after waiting for another writer is read as that writer left it, so the status judged is the one
-- that holds.
--
-- Replaces the triggers of the sales figures' file, and is run again after it when a restore of an
-- older backup brings those back.

-- Folds those of `products` that hold more than 32 rows.
CREATE OR REPLACE FUNCTION fold_piled_product_sales(products UUID[]) RETURNS void LANGUAGE sql AS $$
  SELECT fold_product_sales(p.product_id)
    FROM (SELECT s.product_id FROM product_sales s WHERE s.product_id = ANY (products)
           GROUP BY s.product_id HAVING count(*) > 32 ORDER BY s.product_id) p
$$;

CREATE OR REPLACE FUNCTION product_sales_of_order() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  direction INT := CASE WHEN sales_counted(NEW.status) THEN 1 ELSE -1 END;
  products UUID[];
BEGIN
  WITH added AS (
    INSERT INTO product_sales (product_id, quantity, line_total, lines)
    SELECT i.product_id, direction * sum(i.quantity), direction * sum(i.line_total), direction * count(*)
      FROM order_items i WHERE i.order_id = NEW.id GROUP BY i.product_id
    RETURNING product_id)
  SELECT array_agg(product_id) INTO products FROM added;
  IF products IS NOT NULL THEN PERFORM fold_piled_product_sales(products); END IF;
  RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS product_sales_of_orders ON orders;
DROP FUNCTION IF EXISTS product_sales_of_orders();
CREATE TRIGGER product_sales_of_orders AFTER UPDATE OF status ON orders
  FOR EACH ROW WHEN (sales_counted(OLD.status) <> sales_counted(NEW.status))
  EXECUTE FUNCTION product_sales_of_order();

CREATE OR REPLACE FUNCTION product_sales_of_lines() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  products UUID[];
BEGIN
  IF TG_OP = 'INSERT' THEN
    WITH o AS MATERIALIZED (SELECT o.id, o.status FROM orders o WHERE o.id IN (SELECT order_id FROM new_lines)
                             ORDER BY o.id FOR SHARE),
         added AS (
      INSERT INTO product_sales (product_id, quantity, line_total, lines)
      SELECT l.product_id, sum(l.quantity), sum(l.line_total), count(*)
        FROM new_lines l JOIN o ON o.id = l.order_id
       WHERE sales_counted(o.status) GROUP BY l.product_id
      RETURNING product_id)
    SELECT array_agg(product_id) INTO products FROM added;
  ELSIF TG_OP = 'DELETE' THEN
    WITH o AS MATERIALIZED (SELECT o.id, o.status FROM orders o WHERE o.id IN (SELECT order_id FROM old_lines)
                             ORDER BY o.id FOR SHARE),
         added AS (
      INSERT INTO product_sales (product_id, quantity, line_total, lines)
      SELECT l.product_id, -sum(l.quantity), -sum(l.line_total), -count(*)
        FROM old_lines l JOIN o ON o.id = l.order_id
       WHERE sales_counted(o.status) GROUP BY l.product_id
      RETURNING product_id)
    SELECT array_agg(product_id) INTO products FROM added;
  ELSE
    -- Only the lines whose order, product, quantity or total changed: the old line goes, the new comes.
    -- A change of their status alone (sent, served) locks and writes nothing.
    IF NOT EXISTS (SELECT 1 FROM old_lines b JOIN new_lines a ON a.id = b.id
                    WHERE (b.order_id, b.product_id, b.quantity, b.line_total) IS DISTINCT FROM
                          (a.order_id, a.product_id, a.quantity, a.line_total)) THEN
      RETURN NULL;
    END IF;
    WITH changed AS (
      SELECT x.*
        FROM old_lines b JOIN new_lines a ON a.id = b.id
       CROSS JOIN LATERAL (VALUES (b.order_id, b.product_id, b.quantity, b.line_total, -1),
                                  (a.order_id, a.product_id, a.quantity, a.line_total, 1))
             x(order_id, product_id, quantity, line_total, sign)
       WHERE (b.order_id, b.product_id, b.quantity, b.line_total) IS DISTINCT FROM
             (a.order_id, a.product_id, a.quantity, a.line_total)),
         o AS MATERIALIZED (SELECT o.id, o.status FROM orders o WHERE o.id IN (SELECT order_id FROM changed)
                             ORDER BY o.id FOR SHARE),
         added AS (
      INSERT INTO product_sales (product_id, quantity, line_total, lines)
      SELECT x.product_id, sum(x.sign * x.quantity), sum(x.sign * x.line_total), sum(x.sign)
        FROM changed x JOIN o ON o.id = x.order_id
       WHERE sales_counted(o.status) GROUP BY x.product_id
      RETURNING product_id)
    SELECT array_agg(product_id) INTO products FROM added;
  END IF;
  IF products IS NOT NULL THEN PERFORM fold_piled_product_sales(products); END IF;
  RETURN NULL;
END $$;
