-- Delivery assignments, notification rules, cash drawers, printer groups,
-- integrations, AI drafts and backups, plus checks on paid amounts and booking length.

CREATE TABLE delivery_assignments (
  id            UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id     UUID NOT NULL REFERENCES branches(id),
  order_id      UUID NOT NULL REFERENCES orders(id),
  driver_id     UUID NOT NULL REFERENCES users(id),
  status        TEXT NOT NULL DEFAULT 'assigned'
                CHECK (status IN ('assigned','picked_up','out_for_delivery','delivered',
                                  'failed_customer_unavailable','cancelled')),
  address       TEXT,
  contact_phone TEXT,
  eta           TIMESTAMPTZ,
  notes         TEXT,
  issue_reason  TEXT,
  assigned_at   TIMESTAMPTZ NOT NULL DEFAULT now(),
  picked_up_at  TIMESTAMPTZ,
  delivered_at  TIMESTAMPTZ,
  created_by    UUID REFERENCES users(id),
  created_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);
-- Not unique: an order or a driver may have any number of assignments.
CREATE INDEX idx_delivery_active ON delivery_assignments (driver_id, status)
  WHERE status IN ('assigned','picked_up','out_for_delivery');

CREATE TABLE notification_rules (
  id          UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id   UUID NOT NULL REFERENCES branches(id),
  event       TEXT NOT NULL,
  channel     TEXT NOT NULL DEFAULT 'in_app' CHECK (channel IN ('in_app','email','sms')),
  enabled     BOOLEAN NOT NULL DEFAULT TRUE,
  recipients  JSONB NOT NULL DEFAULT '[]',
  quiet_hours JSONB NOT NULL DEFAULT '{}',
  created_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
  UNIQUE (branch_id, event, channel)
);

CREATE TABLE cash_drawers (
  id         UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id  UUID NOT NULL REFERENCES branches(id),
  name       TEXT NOT NULL,
  device_id  UUID REFERENCES devices(id),
  status     TEXT NOT NULL DEFAULT 'closed' CHECK (status IN ('open','closed','error')),
  opened_at  TIMESTAMPTZ,
  opened_by  UUID REFERENCES users(id),
  created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE TABLE printer_groups (
  id         UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id  UUID NOT NULL REFERENCES branches(id),
  name       TEXT NOT NULL,
  kind       TEXT NOT NULL DEFAULT 'receipt' CHECK (kind IN ('receipt','kitchen','label')),
  created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
  UNIQUE (branch_id, name)
);

-- The printers table predates printer_groups, so the group column is added here.
ALTER TABLE printers
  ADD COLUMN group_id UUID REFERENCES printer_groups(id);

CREATE TABLE integrations (
  id         UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id  UUID NOT NULL REFERENCES branches(id),
  provider   TEXT NOT NULL,
  name       TEXT NOT NULL,
  category   TEXT NOT NULL DEFAULT 'cloud',
  status     TEXT NOT NULL DEFAULT 'not_available'
             CHECK (status IN ('not_available','disabled','enabled','error')),
  config     JSONB NOT NULL DEFAULT '{}',
  enabled_at TIMESTAMPTZ,
  created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
  UNIQUE (branch_id, provider)
);

CREATE TABLE ai_generation_assets (
  id              UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id       UUID NOT NULL REFERENCES branches(id),
  ai_job_id       UUID REFERENCES ai_jobs(id),
  kind            TEXT NOT NULL CHECK (kind IN ('text','image')),
  feature         TEXT NOT NULL,
  content         TEXT,
  file_path       TEXT,
  version         INT NOT NULL DEFAULT 1,
  approval_status TEXT NOT NULL DEFAULT 'draft'
                  CHECK (approval_status IN ('draft','approved','rejected')),
  created_by      UUID REFERENCES users(id),
  created_at      TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE TABLE backups (
  id             UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  file_path      TEXT NOT NULL,
  status         TEXT NOT NULL DEFAULT 'pending'
                 CHECK (status IN ('pending','completed','failed','restoring','restored')),
  version        TEXT,
  schema_version INT,
  checksum       TEXT,
  size_bytes     BIGINT,
  kind           TEXT NOT NULL DEFAULT 'manual' CHECK (kind IN ('manual','scheduled','pre_update')),
  error          TEXT,
  created_by     UUID REFERENCES users(id),
  created_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
  completed_at   TIMESTAMPTZ
);

-- A payment or refund may never take an order below zero or past its total.
ALTER TABLE orders
  ADD CONSTRAINT chk_orders_paid CHECK (paid_amount >= 0 AND paid_amount <= total + 0.0001);

-- Allocations may never take an invoice below zero or past its total.
ALTER TABLE supplier_invoices
  ADD CONSTRAINT chk_sinv_paid CHECK (paid_amount >= 0 AND paid_amount <= total + 0.0001);

ALTER TABLE reservations
  ADD CONSTRAINT chk_res_duration CHECK (end_at - start_at <= interval '7 days');
