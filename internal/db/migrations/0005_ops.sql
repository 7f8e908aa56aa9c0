-- Customers, reservations and the waitlist, transfers, waste and counts,
-- notifications, devices and printers, AI jobs, report snapshots and releases.

CREATE TABLE customers (
  id            UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id     UUID NOT NULL REFERENCES branches(id),
  name          TEXT NOT NULL,
  email         TEXT,
  phone         TEXT,
  segment       TEXT NOT NULL DEFAULT 'new'
                CHECK (segment IN ('vip','frequent','new','at_risk','inactive')),
  total_visits  INT NOT NULL DEFAULT 0,
  total_spend   NUMERIC(18,4) NOT NULL DEFAULT 0,
  last_visit_at TIMESTAMPTZ,
  preferences   JSONB NOT NULL DEFAULT '{}',
  notes         TEXT,
  created_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
  updated_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX idx_customers_phone ON customers (branch_id, phone);

-- The orders table predates customers, so its customer reference is added here.
ALTER TABLE orders
  ADD CONSTRAINT fk_orders_customer FOREIGN KEY (customer_id) REFERENCES customers(id);

CREATE TABLE reservations (
  id                 UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id          UUID NOT NULL REFERENCES branches(id),
  customer_id        UUID REFERENCES customers(id),
  guest_name         TEXT NOT NULL,
  phone              TEXT,
  party_size         INT NOT NULL CHECK (party_size > 0),
  table_id           UUID REFERENCES tables(id),
  section_pref       TEXT,
  start_at           TIMESTAMPTZ NOT NULL,
  end_at             TIMESTAMPTZ NOT NULL,
  status             TEXT NOT NULL DEFAULT 'pending'
                     CHECK (status IN ('inquiry','pending','confirmed','arrived','seated',
                                       'completed','cancelled','no_show')),
  special_requests   TEXT,
  occasion           TEXT,
  deposit_amount     NUMERIC(18,4) NOT NULL DEFAULT 0,
  deposit_payment_id UUID REFERENCES payments(id),
  source             TEXT NOT NULL DEFAULT 'phone',
  cancel_reason      TEXT,
  version            INT NOT NULL DEFAULT 1,
  created_by         UUID REFERENCES users(id),
  created_at         TIMESTAMPTZ NOT NULL DEFAULT now(),
  updated_at         TIMESTAMPTZ NOT NULL DEFAULT now(),
  CHECK (end_at > start_at)
);
CREATE INDEX idx_reservations_time ON reservations (branch_id, start_at);
CREATE INDEX idx_reservations_table ON reservations (table_id, start_at)
  WHERE status IN ('pending','confirmed','arrived','seated');

CREATE TABLE waitlist_entries (
  id              UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id       UUID NOT NULL REFERENCES branches(id),
  customer_id     UUID REFERENCES customers(id),
  guest_name      TEXT NOT NULL,
  phone           TEXT,
  party_size      INT NOT NULL CHECK (party_size > 0),
  table_pref      TEXT,
  status          TEXT NOT NULL DEFAULT 'waiting'
                  CHECK (status IN ('waiting','notified','offered','seated','skipped','cancelled',
                                    'expired')),
  priority        INT NOT NULL DEFAULT 0,
  quoted_wait_min INT,
  added_at        TIMESTAMPTZ NOT NULL DEFAULT now(),
  notified_at     TIMESTAMPTZ,
  seated_at       TIMESTAMPTZ,
  table_id        UUID REFERENCES tables(id),
  notes           TEXT,
  created_by      UUID REFERENCES users(id)
);
CREATE INDEX idx_waitlist_active ON waitlist_entries (branch_id, added_at)
  WHERE status IN ('waiting','notified','offered');

CREATE TABLE stock_transfers (
  id            UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id     UUID NOT NULL REFERENCES branches(id),
  transfer_no   TEXT NOT NULL UNIQUE,
  from_location UUID NOT NULL REFERENCES inventory_locations(id),
  to_location   UUID NOT NULL REFERENCES inventory_locations(id),
  status        TEXT NOT NULL DEFAULT 'draft'
                CHECK (status IN ('draft','pending','in_transit','completed','cancelled')),
  transfer_date DATE NOT NULL DEFAULT CURRENT_DATE,
  expected_date DATE,
  notes         TEXT,
  version       INT NOT NULL DEFAULT 1,
  created_by    UUID REFERENCES users(id),
  sent_at       TIMESTAMPTZ,
  received_by   UUID REFERENCES users(id),
  received_at   TIMESTAMPTZ,
  created_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
  updated_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
  CHECK (from_location <> to_location)
);

CREATE TABLE stock_transfer_items (
  id              UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  transfer_id     UUID NOT NULL REFERENCES stock_transfers(id) ON DELETE CASCADE,
  ingredient_id   UUID NOT NULL REFERENCES ingredients(id),
  quantity        NUMERIC(14,4) NOT NULL CHECK (quantity > 0),
  received_qty    NUMERIC(14,4),
  variance_reason TEXT
);

CREATE TABLE waste_logs (
  id            UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id     UUID NOT NULL REFERENCES branches(id),
  ingredient_id UUID NOT NULL REFERENCES ingredients(id),
  location_id   UUID NOT NULL REFERENCES inventory_locations(id),
  batch_id      UUID REFERENCES inventory_batches(id),
  quantity      NUMERIC(14,4) NOT NULL CHECK (quantity > 0),
  unit_cost     NUMERIC(18,6),
  reason        TEXT NOT NULL
                CHECK (reason IN ('spoilage','prep_loss','overproduction','burnt_damaged',
                                  'customer_return','count_variance','other')),
  stage         TEXT,
  note          TEXT,
  status        TEXT NOT NULL DEFAULT 'posted' CHECK (status IN ('estimated','posted','voided')),
  created_by    UUID REFERENCES users(id),
  created_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE TABLE stock_counts (
  id          UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id   UUID NOT NULL REFERENCES branches(id),
  location_id UUID NOT NULL REFERENCES inventory_locations(id),
  status      TEXT NOT NULL DEFAULT 'in_progress'
              CHECK (status IN ('in_progress','posted','cancelled')),
  note        TEXT,
  created_by  UUID REFERENCES users(id),
  posted_by   UUID REFERENCES users(id),
  created_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
  posted_at   TIMESTAMPTZ
);

CREATE TABLE stock_count_items (
  id            UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  count_id      UUID NOT NULL REFERENCES stock_counts(id) ON DELETE CASCADE,
  ingredient_id UUID NOT NULL REFERENCES ingredients(id),
  expected_qty  NUMERIC(14,4) NOT NULL,
  counted_qty   NUMERIC(14,4) NOT NULL,
  variance      NUMERIC(14,4) NOT NULL,
  reason        TEXT,
  UNIQUE (count_id, ingredient_id)
);

CREATE TABLE notifications (
  id          UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id   UUID NOT NULL REFERENCES branches(id),
  user_id     UUID REFERENCES users(id),
  role        TEXT,
  kind        TEXT NOT NULL,
  title       TEXT NOT NULL,
  body        TEXT,
  entity_type TEXT,
  entity_id   UUID,
  read_at     TIMESTAMPTZ,
  created_at  TIMESTAMPTZ NOT NULL DEFAULT now()
);
-- A NULL user_id is a broadcast; only unread rows are looked up.
CREATE INDEX idx_notifications_user ON notifications (user_id, read_at) WHERE read_at IS NULL;

CREATE TABLE devices (
  id           UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id    UUID NOT NULL REFERENCES branches(id),
  name         TEXT NOT NULL,
  kind         TEXT NOT NULL
               CHECK (kind IN ('pos_terminal','kds_screen','printer','cash_drawer','scanner',
                               'tablet')),
  address      TEXT,
  station_id   UUID REFERENCES kitchen_stations(id),
  status       TEXT NOT NULL DEFAULT 'offline' CHECK (status IN ('online','offline','error')),
  last_seen_at TIMESTAMPTZ,
  meta         JSONB NOT NULL DEFAULT '{}',
  created_at   TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE TABLE printers (
  id         UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  device_id  UUID REFERENCES devices(id) ON DELETE CASCADE,
  branch_id  UUID NOT NULL REFERENCES branches(id),
  name       TEXT NOT NULL,
  kind       TEXT NOT NULL CHECK (kind IN ('receipt','kitchen','label')),
  station_id UUID REFERENCES kitchen_stations(id),
  is_default BOOLEAN NOT NULL DEFAULT FALSE,
  group_name TEXT
);

CREATE TABLE ai_jobs (
  id          UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id   UUID NOT NULL REFERENCES branches(id),
  feature     TEXT NOT NULL,
  provider    TEXT NOT NULL,
  model       TEXT,
  status      TEXT NOT NULL DEFAULT 'pending'
              CHECK (status IN ('pending','running','succeeded','failed','timeout','rate_limited')),
  input       JSONB NOT NULL DEFAULT '{}',
  output      JSONB,
  error       TEXT,
  latency_ms  INT,
  usage       JSONB NOT NULL DEFAULT '{}',
  created_by  UUID REFERENCES users(id),
  created_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
  finished_at TIMESTAMPTZ
);

CREATE TABLE report_snapshots (
  id          UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id   UUID NOT NULL REFERENCES branches(id),
  kind        TEXT NOT NULL,
  params      JSONB NOT NULL DEFAULT '{}',
  status      TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending','ready','failed')),
  file_path   TEXT,
  error       TEXT,
  created_by  UUID REFERENCES users(id),
  created_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
  finished_at TIMESTAMPTZ
);

CREATE TABLE update_releases (
  id                 UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  version            TEXT NOT NULL,
  release_id         TEXT NOT NULL,
  channel            TEXT NOT NULL DEFAULT 'stable',
  status             TEXT NOT NULL DEFAULT 'available'
                     CHECK (status IN ('available','downloading','downloaded','verified',
                                       'installing','active','failed','rolled_back')),
  checksum           TEXT,
  signature          TEXT,
  min_db_version     INT,
  required_migration INT,
  package_path       TEXT,
  error              TEXT,
  created_at         TIMESTAMPTZ NOT NULL DEFAULT now(),
  activated_at       TIMESTAMPTZ
);
