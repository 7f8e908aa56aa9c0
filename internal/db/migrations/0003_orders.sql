-- Orders and their lines, payments, refunds, kitchen tickets, employees and shifts.

CREATE TABLE orders (
  id               UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id        UUID NOT NULL REFERENCES branches(id),
  order_no         TEXT NOT NULL UNIQUE,
  dining_option    TEXT NOT NULL CHECK (dining_option IN ('dine_in','takeaway','delivery')),
  status           TEXT NOT NULL DEFAULT 'new'
                   CHECK (status IN ('new','open','held','in_kitchen','preparing','ready',
                                     'ready_for_pickup','ready_for_delivery','out_for_delivery',
                                     'completed','paid','partially_paid','cancelled','refunded',
                                     'failed')),
  table_id         UUID REFERENCES tables(id),
  customer_id      UUID,
  customer_name    TEXT,
  customer_phone   TEXT,
  guest_count      INT,
  server_id        UUID REFERENCES users(id),
  source           TEXT NOT NULL DEFAULT 'walk_in',
  pickup_time      TIMESTAMPTZ,
  delivery_address TEXT,
  delivery_notes   TEXT,
  delivery_eta     TIMESTAMPTZ,
  driver_id        UUID REFERENCES users(id),
  currency_code    TEXT NOT NULL DEFAULT 'USD',
  subtotal         NUMERIC(18,4) NOT NULL DEFAULT 0,
  discount_total   NUMERIC(18,4) NOT NULL DEFAULT 0,
  service_charge   NUMERIC(18,4) NOT NULL DEFAULT 0,
  tax_total        NUMERIC(18,4) NOT NULL DEFAULT 0,
  packaging_fee    NUMERIC(18,4) NOT NULL DEFAULT 0,
  rounding         NUMERIC(18,4) NOT NULL DEFAULT 0,
  total            NUMERIC(18,4) NOT NULL DEFAULT 0,
  paid_amount      NUMERIC(18,4) NOT NULL DEFAULT 0,
  tax_snapshot     JSONB NOT NULL DEFAULT '[]',
  service_snapshot JSONB NOT NULL DEFAULT '{}',
  note             TEXT,
  kitchen_note     TEXT,
  held_at          TIMESTAMPTZ,
  fired_at         TIMESTAMPTZ,
  completed_at     TIMESTAMPTZ,
  cancelled_at     TIMESTAMPTZ,
  cancel_reason    TEXT,
  version          INT NOT NULL DEFAULT 1,
  opened_at        TIMESTAMPTZ NOT NULL DEFAULT now(),
  closed_at        TIMESTAMPTZ,
  created_at       TIMESTAMPTZ NOT NULL DEFAULT now(),
  updated_at       TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX idx_orders_status ON orders (branch_id, status);
CREATE INDEX idx_orders_table ON orders (table_id) WHERE closed_at IS NULL;
CREATE INDEX idx_orders_created ON orders (branch_id, created_at DESC);

CREATE TABLE order_items (
  id              UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  order_id        UUID NOT NULL REFERENCES orders(id) ON DELETE CASCADE,
  product_id      UUID NOT NULL REFERENCES products(id),
  name            TEXT NOT NULL,
  unit_price      NUMERIC(18,4) NOT NULL,
  quantity        NUMERIC(10,2) NOT NULL CHECK (quantity > 0),
  modifiers       JSONB NOT NULL DEFAULT '[]',
  notes           TEXT,
  status          TEXT NOT NULL DEFAULT 'new'
                  CHECK (status IN ('new','sent','preparing','ready','served','voided','cancelled',
                                    'comped')),
  station_id      UUID REFERENCES kitchen_stations(id),
  recipe_snapshot JSONB,
  is_comp         BOOLEAN NOT NULL DEFAULT FALSE,
  discount        NUMERIC(18,4) NOT NULL DEFAULT 0,
  line_total      NUMERIC(18,4) NOT NULL DEFAULT 0,
  fired_at        TIMESTAMPTZ,
  void_reason     TEXT,
  created_by      UUID REFERENCES users(id),
  created_at      TIMESTAMPTZ NOT NULL DEFAULT now(),
  updated_at      TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX idx_order_items_order ON order_items (order_id);

CREATE TABLE payments (
  id              UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id       UUID NOT NULL REFERENCES branches(id),
  order_id        UUID NOT NULL REFERENCES orders(id),
  idempotency_key TEXT NOT NULL UNIQUE,
  method          TEXT NOT NULL,
  amount          NUMERIC(18,4) NOT NULL CHECK (amount > 0),
  tip             NUMERIC(18,4) NOT NULL DEFAULT 0,
  change_due      NUMERIC(18,4) NOT NULL DEFAULT 0,
  status          TEXT NOT NULL DEFAULT 'completed'
                  CHECK (status IN ('pending','completed','failed','refunded',
                                    'partially_refunded')),
  reference       TEXT,
  split_group     UUID,
  payer_label     TEXT,
  shift_id        UUID,
  received_by     UUID NOT NULL REFERENCES users(id),
  created_at      TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX idx_payments_order ON payments (order_id);
CREATE INDEX idx_payments_created ON payments (branch_id, created_at DESC);

CREATE TABLE refunds (
  id          UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id   UUID NOT NULL REFERENCES branches(id),
  payment_id  UUID NOT NULL REFERENCES payments(id),
  order_id    UUID NOT NULL REFERENCES orders(id),
  amount      NUMERIC(18,4) NOT NULL CHECK (amount > 0),
  reason      TEXT NOT NULL,
  status      TEXT NOT NULL DEFAULT 'completed',
  approval_id UUID REFERENCES approval_requests(id),
  created_by  UUID NOT NULL REFERENCES users(id),
  created_at  TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE TABLE kitchen_tickets (
  id           UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id    UUID NOT NULL REFERENCES branches(id),
  order_id     UUID NOT NULL REFERENCES orders(id),
  station_id   UUID NOT NULL REFERENCES kitchen_stations(id),
  status       TEXT NOT NULL DEFAULT 'new'
               CHECK (status IN ('new','preparing','ready','completed','cancelled')),
  priority     TEXT NOT NULL DEFAULT 'normal' CHECK (priority IN ('normal','high','rush')),
  allergy      TEXT,
  fired_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
  started_at   TIMESTAMPTZ,
  ready_at     TIMESTAMPTZ,
  completed_at TIMESTAMPTZ,
  created_at   TIMESTAMPTZ NOT NULL DEFAULT now(),
  updated_at   TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX idx_tickets_station ON kitchen_tickets (station_id, status);

CREATE TABLE kitchen_ticket_items (
  id            UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  ticket_id     UUID NOT NULL REFERENCES kitchen_tickets(id) ON DELETE CASCADE,
  order_item_id UUID NOT NULL REFERENCES order_items(id),
  name          TEXT NOT NULL,
  quantity      NUMERIC(10,2) NOT NULL,
  modifiers     JSONB NOT NULL DEFAULT '[]',
  notes         TEXT
);

CREATE TABLE employees (
  id          UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id     UUID UNIQUE REFERENCES users(id),
  branch_id   UUID NOT NULL REFERENCES branches(id),
  job_title   TEXT,
  hourly_rate NUMERIC(10,2),
  hired_at    DATE,
  pin         TEXT,
  status      TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active','on_leave','terminated')),
  created_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
  updated_at  TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE TABLE shifts (
  id            UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id     UUID NOT NULL REFERENCES branches(id),
  employee_id   UUID NOT NULL REFERENCES employees(id),
  started_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
  ended_at      TIMESTAMPTZ,
  opening_float NUMERIC(18,4) NOT NULL DEFAULT 0,
  closing_cash  NUMERIC(18,4),
  status        TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open','closed'))
);

-- The payments table comes before shifts, so its shift reference is added last.
ALTER TABLE payments
  ADD CONSTRAINT fk_payments_shift FOREIGN KEY (shift_id) REFERENCES shifts(id);
