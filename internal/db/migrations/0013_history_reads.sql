-- Reads whose cost follows what they show, not the whole history.
--
-- The kitchen screens poll the open tickets and the ones completed in the last day: one index for each
-- half, so that a year of completed tickets is never read.
CREATE INDEX idx_tickets_open ON kitchen_tickets (fired_at) WHERE status IN ('new', 'preparing', 'ready');
CREATE INDEX idx_tickets_completed ON kitchen_tickets (fired_at) WHERE status = 'completed';

