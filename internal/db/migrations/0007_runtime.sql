-- Document number sequences and the order history.

-- Order numbers per dining option.
CREATE SEQUENCE IF NOT EXISTS seq_order_dinein START WITH 1100;
CREATE SEQUENCE IF NOT EXISTS seq_order_takeaway START WITH 1100;
CREATE SEQUENCE IF NOT EXISTS seq_order_delivery START WITH 1100;

-- Purchase orders, transfers, supplier invoices and goods receipts.
CREATE SEQUENCE IF NOT EXISTS seq_po START WITH 100;
CREATE SEQUENCE IF NOT EXISTS seq_transfer START WITH 100;
CREATE SEQUENCE IF NOT EXISTS seq_invoice START WITH 200;
CREATE SEQUENCE IF NOT EXISTS seq_receipt START WITH 200;

CREATE TABLE order_events (
  id         BIGSERIAL PRIMARY KEY,
  order_id   UUID NOT NULL REFERENCES orders(id) ON DELETE CASCADE,
  event      TEXT NOT NULL,
  payload    JSONB NOT NULL DEFAULT '{}',
  actor_id   UUID REFERENCES users(id),
  created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX idx_order_events ON order_events (order_id, id);
