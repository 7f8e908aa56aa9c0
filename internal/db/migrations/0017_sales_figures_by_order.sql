-- An order's sales figures change only when it starts or stops counting. Kept by a trigger on each such
-- row rather than on every statement that updates orders, a sale's many updates of its order (totals,
-- firing, payments) capture and join nothing. Replaces the statement trigger of the sales figures' file,
-- and is run again after it when a restore of an older backup brings that one back.
CREATE OR REPLACE FUNCTION product_sales_of_order() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  d RECORD;
  direction INT := CASE WHEN sales_counted(NEW.status) THEN 1 ELSE -1 END;
BEGIN
  FOR d IN SELECT i.product_id, sum(i.quantity) AS quantity, sum(i.line_total) AS line_total, count(*) AS n
             FROM order_items i WHERE i.order_id = NEW.id GROUP BY i.product_id ORDER BY i.product_id LOOP
    PERFORM add_product_sales(d.product_id, direction * d.quantity, direction * d.line_total, direction * d.n);
  END LOOP;
  RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS product_sales_of_orders ON orders;
DROP FUNCTION IF EXISTS product_sales_of_orders();
CREATE TRIGGER product_sales_of_orders AFTER UPDATE OF status ON orders
  FOR EACH ROW WHEN (sales_counted(OLD.status) <> sales_counted(NEW.status))
  EXECUTE FUNCTION product_sales_of_order();
