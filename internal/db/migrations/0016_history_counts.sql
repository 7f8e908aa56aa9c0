-- The orders list and the stock movements' list answer an exact `total` of what their filter selects.
-- Counted row by row, that costs the whole history at every read. So the rows created before a mark are
-- kept counted (orders by branch, status and dining option; movements by branch and ingredient), and a
-- read adds the rows since the mark, which the tables' created_at indexes bound. The mark is moved on
-- when it falls behind (advance_history_counts), counting the rows it passes.
--
-- A write that changes a row older than the mark (a refund of last week's order) changes the kept count
-- with it. Writers hold the counts' lock shared and the mover holds it alone, so that the mover never
-- passes a row whose writer judged it by the old mark and has not committed, and a writer that waited
-- on the mover reads the new mark.
--
-- The mark stays a day behind the mover's clock. So a row created in the last twelve hours of its own
-- transaction's clock cannot be passed before that transaction ends (none lasts twelve hours), and its
-- writes fire nothing: a sale pays for none of this.
--
-- Run again after a restore of an older backup, like the sales figures' file: it replaces what it finds,
-- and the tables have no references that would stop a restore from dropping the orders.
DROP TABLE IF EXISTS order_counts;
DROP TABLE IF EXISTS movement_counts;
DROP TABLE IF EXISTS history_marks;
CREATE TABLE history_marks (
  name           TEXT PRIMARY KEY,
  counted_before TIMESTAMPTZ NOT NULL
);
-- Each change adds a row of differences, so that writes never wait on one another and a bulk write costs
-- rows, not updates of one row over and over; the mover sums them up again.
CREATE TABLE order_counts (
  branch_id     UUID NOT NULL,
  status        TEXT NOT NULL,
  dining_option TEXT NOT NULL,
  n             BIGINT NOT NULL
);
CREATE INDEX idx_order_counts ON order_counts (branch_id, status, dining_option);
CREATE TABLE movement_counts (
  branch_id     UUID NOT NULL,
  ingredient_id UUID NOT NULL,
  n             BIGINT NOT NULL
);
CREATE INDEX idx_movement_counts ON movement_counts (branch_id, ingredient_id);
INSERT INTO history_marks (name, counted_before) VALUES ('orders', '-infinity'), ('stock_movements', '-infinity');

-- The lock's two keys are a space of their own: the reservations' locks take one key.
CREATE OR REPLACE FUNCTION history_mark(what TEXT) RETURNS TIMESTAMPTZ LANGUAGE plpgsql AS $$
DECLARE
  mark TIMESTAMPTZ;
BEGIN
  PERFORM pg_advisory_xact_lock_shared(16, 1);
  -- A statement of its own, so that it sees a mover that was waited for.
  SELECT counted_before INTO mark FROM history_marks WHERE name = what;
  RETURN coalesce(mark, 'infinity');
END $$;

CREATE OR REPLACE FUNCTION order_counts_of_orders() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  mark TIMESTAMPTZ := history_mark('orders');
BEGIN
  IF TG_OP <> 'INSERT' AND OLD.created_at < mark THEN
    INSERT INTO order_counts VALUES (OLD.branch_id, OLD.status, OLD.dining_option, -1);
  END IF;
  IF TG_OP <> 'DELETE' AND NEW.created_at < mark THEN
    INSERT INTO order_counts VALUES (NEW.branch_id, NEW.status, NEW.dining_option, 1);
  END IF;
  RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS order_counts_of_orders ON orders;
CREATE TRIGGER order_counts_of_orders AFTER INSERT ON orders
  FOR EACH ROW WHEN (NEW.created_at <= now() - interval '12 hours')
  EXECUTE FUNCTION order_counts_of_orders();
DROP TRIGGER IF EXISTS order_counts_of_deleted_orders ON orders;
CREATE TRIGGER order_counts_of_deleted_orders AFTER DELETE ON orders
  FOR EACH ROW WHEN (OLD.created_at <= now() - interval '12 hours')
  EXECUTE FUNCTION order_counts_of_orders();
DROP TRIGGER IF EXISTS order_counts_of_changed_orders ON orders;
CREATE TRIGGER order_counts_of_changed_orders AFTER UPDATE OF branch_id, status, dining_option, created_at ON orders
  FOR EACH ROW
  WHEN ((OLD.branch_id, OLD.status, OLD.dining_option, OLD.created_at) IS DISTINCT FROM
        (NEW.branch_id, NEW.status, NEW.dining_option, NEW.created_at)
        AND least(OLD.created_at, NEW.created_at) <= now() - interval '12 hours')
  EXECUTE FUNCTION order_counts_of_orders();

-- The ledger takes rows and gives none back, but a delete is counted all the same.
CREATE OR REPLACE FUNCTION movement_counts_of_movements() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  mark TIMESTAMPTZ := history_mark('stock_movements');
  r RECORD;
BEGIN
  IF TG_OP = 'INSERT' THEN r := NEW; ELSE r := OLD; END IF;
  IF r.created_at < mark THEN
    INSERT INTO movement_counts VALUES (r.branch_id, r.ingredient_id, CASE WHEN TG_OP = 'INSERT' THEN 1 ELSE -1 END);
  END IF;
  RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS movement_counts_of_movements ON stock_movements;
CREATE TRIGGER movement_counts_of_movements AFTER INSERT ON stock_movements
  FOR EACH ROW WHEN (NEW.created_at <= now() - interval '12 hours')
  EXECUTE FUNCTION movement_counts_of_movements();
DROP TRIGGER IF EXISTS movement_counts_of_deleted_movements ON stock_movements;
CREATE TRIGGER movement_counts_of_deleted_movements AFTER DELETE ON stock_movements
  FOR EACH ROW WHEN (OLD.created_at <= now() - interval '12 hours')
  EXECUTE FUNCTION movement_counts_of_movements();

-- A table emptied at once empties its counts.
CREATE OR REPLACE FUNCTION history_counts_emptied() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_TABLE_NAME = 'orders' THEN DELETE FROM order_counts; ELSE DELETE FROM movement_counts; END IF;
  RETURN NULL;
END $$;
DROP TRIGGER IF EXISTS order_counts_emptied ON orders;
CREATE TRIGGER order_counts_emptied AFTER TRUNCATE ON orders
  FOR EACH STATEMENT EXECUTE FUNCTION history_counts_emptied();
DROP TRIGGER IF EXISTS movement_counts_emptied ON stock_movements;
CREATE TRIGGER movement_counts_emptied AFTER TRUNCATE ON stock_movements
  FOR EACH STATEMENT EXECUTE FUNCTION history_counts_emptied();

-- Moves both marks on to `upto`, counting the rows they pass, and sums the rows of differences up again.
-- Writers wait meanwhile: the rows passed are a day or two of trading.
CREATE OR REPLACE FUNCTION advance_history_counts(upto TIMESTAMPTZ) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  was TIMESTAMPTZ;
BEGIN
  PERFORM pg_advisory_xact_lock(16, 1);
  SELECT counted_before INTO was FROM history_marks WHERE name = 'orders' FOR UPDATE;
  WITH gone AS (DELETE FROM order_counts RETURNING *)
  INSERT INTO order_counts (branch_id, status, dining_option, n)
  SELECT branch_id, status, dining_option, sum(n)
    FROM (SELECT branch_id, status, dining_option, n FROM gone
          UNION ALL
          SELECT o.branch_id, o.status, o.dining_option, 1 FROM orders o
           WHERE o.created_at >= was AND o.created_at < upto) c
   GROUP BY 1, 2, 3 HAVING sum(n) <> 0;
  UPDATE history_marks SET counted_before = greatest(was, upto) WHERE name = 'orders';
  SELECT counted_before INTO was FROM history_marks WHERE name = 'stock_movements' FOR UPDATE;
  WITH gone AS (DELETE FROM movement_counts RETURNING *)
  INSERT INTO movement_counts (branch_id, ingredient_id, n)
  SELECT branch_id, ingredient_id, sum(n)
    FROM (SELECT branch_id, ingredient_id, n FROM gone
          UNION ALL
          SELECT m.branch_id, m.ingredient_id, 1 FROM stock_movements m
           WHERE m.created_at >= was AND m.created_at < upto) c
   GROUP BY 1, 2 HAVING sum(n) <> 0;
  UPDATE history_marks SET counted_before = greatest(was, upto) WHERE name = 'stock_movements';
END $$;

-- Counts everything again: after rows were written with the triggers off (a bulk load).
CREATE OR REPLACE FUNCTION recount_history() RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_advisory_xact_lock(16, 1);
  DELETE FROM order_counts;
  DELETE FROM movement_counts;
  UPDATE history_marks SET counted_before = '-infinity';
  PERFORM advance_history_counts(now() - interval '1 day');
END $$;

SELECT recount_history();
