-- The lines of one request share their created_at, so the time alone cannot keep them in the order they
-- were sent: each line takes the next number of a sequence as it is inserted, and readers order by the
-- time, then by it. Lines written before keep no such number (NULL, last within their time): their order
-- among themselves was never kept.
--
-- No default for the rows already there, so the table is not rewritten. A restore of an older backup
-- recreates order_items without the column and the server runs this file again, so every step holds when
-- repeated.
CREATE SEQUENCE IF NOT EXISTS order_items_line_seq;
ALTER TABLE order_items ADD COLUMN IF NOT EXISTS line_seq BIGINT;
ALTER TABLE order_items ALTER COLUMN line_seq SET DEFAULT nextval('order_items_line_seq');
ALTER SEQUENCE order_items_line_seq OWNED BY order_items.line_seq;
