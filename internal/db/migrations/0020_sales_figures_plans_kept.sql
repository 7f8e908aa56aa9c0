-- The folds of the sales figures, cheaper for a payment and the same in what they keep.
--
-- In PL/pgSQL, which keeps a session's plans: a function in SQL that is not inlined is parsed and
-- planned again on every call, and every payment calls one.
--
-- The look for piled-up rows goes through the index: between two vacuums the folds' churn leaves the
-- table many pages for few rows, and a scan page by page reads them all.
--
-- A product is folded by one transaction at a time. Until that one commits, the others still see the
-- rows it took and would fold again only to find every one of them locked.
--
-- Run again after the sales figures' files when a restore of an older backup brings those back.

CREATE OR REPLACE FUNCTION fold_product_sales(product UUID) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  IF NOT pg_try_advisory_xact_lock(14, hashtext(product::text)) THEN RETURN; END IF;
  WITH gone AS (
    DELETE FROM product_sales
     WHERE ctid = ANY (ARRAY(SELECT ctid FROM product_sales WHERE product_id = product FOR UPDATE SKIP LOCKED))
    RETURNING quantity, line_total, lines)
  INSERT INTO product_sales (product_id, quantity, line_total, lines)
  SELECT product, sum(quantity), sum(line_total), sum(lines) FROM gone HAVING count(*) > 0;
END $$;

CREATE OR REPLACE FUNCTION fold_piled_product_sales(products UUID[]) RETURNS void LANGUAGE plpgsql
SET enable_seqscan = off AS $$
BEGIN
  PERFORM fold_product_sales(p.product_id)
     FROM (SELECT s.product_id FROM product_sales s WHERE s.product_id = ANY (products)
            GROUP BY s.product_id HAVING count(*) > 32 ORDER BY s.product_id) p;
END $$;
