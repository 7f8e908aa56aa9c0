-- Reads whose cost follows what they show, not the whole history.
--
-- The kitchen screens poll the open tickets and the ones completed in the last day: one index for each
-- half, so that a year of completed tickets is never read.
CREATE INDEX idx_tickets_open ON kitchen_tickets (fired_at) WHERE status IN ('new', 'preparing', 'ready');
CREATE INDEX idx_tickets_completed ON kitchen_tickets (fired_at) WHERE status = 'completed';

-- The order search matches anywhere inside the order number or the customer's name, case-insensitively:
-- trigram indexes serve such patterns. The expression is the one the search writes.
CREATE EXTENSION IF NOT EXISTS pg_trgm;
CREATE INDEX idx_orders_no_trgm ON orders USING gin (order_no gin_trgm_ops);
CREATE INDEX idx_orders_customer_trgm ON orders USING gin ((COALESCE(customer_name, '')) gin_trgm_ops);
