-- Purchase orders and receipts, supplier invoices, returns, payments and the supplier ledger.

CREATE TABLE purchase_orders (
  id            UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id     UUID NOT NULL REFERENCES branches(id),
  po_number     TEXT NOT NULL UNIQUE,
  supplier_id   UUID NOT NULL REFERENCES suppliers(id),
  location_id   UUID NOT NULL REFERENCES inventory_locations(id),
  status        TEXT NOT NULL DEFAULT 'draft'
                CHECK (status IN ('draft','sent','partially_received','fully_received','overdue',
                                  'cancelled')),
  order_date    DATE NOT NULL DEFAULT CURRENT_DATE,
  expected_date DATE,
  payment_terms TEXT,
  notes         TEXT,
  subtotal      NUMERIC(18,4) NOT NULL DEFAULT 0,
  tax_total     NUMERIC(18,4) NOT NULL DEFAULT 0,
  total         NUMERIC(18,4) NOT NULL DEFAULT 0,
  version       INT NOT NULL DEFAULT 1,
  created_by    UUID REFERENCES users(id),
  created_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
  updated_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX idx_po_supplier ON purchase_orders (supplier_id, status);

CREATE TABLE purchase_order_items (
  id            UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  po_id         UUID NOT NULL REFERENCES purchase_orders(id) ON DELETE CASCADE,
  ingredient_id UUID NOT NULL REFERENCES ingredients(id),
  quantity      NUMERIC(14,4) NOT NULL CHECK (quantity > 0),
  unit          TEXT NOT NULL,
  unit_cost     NUMERIC(18,6) NOT NULL,
  tax_pct       NUMERIC(6,3) NOT NULL DEFAULT 0,
  received_qty  NUMERIC(14,4) NOT NULL DEFAULT 0,
  line_total    NUMERIC(18,4) NOT NULL DEFAULT 0
);
CREATE INDEX idx_po_items ON purchase_order_items (po_id);

CREATE TABLE purchase_receipts (
  id          UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id   UUID NOT NULL REFERENCES branches(id),
  po_id       UUID NOT NULL REFERENCES purchase_orders(id),
  receipt_no  TEXT NOT NULL UNIQUE,
  received_at TIMESTAMPTZ NOT NULL DEFAULT now(),
  notes       TEXT,
  created_by  UUID REFERENCES users(id),
  created_at  TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE TABLE purchase_receipt_items (
  id              UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  receipt_id      UUID NOT NULL REFERENCES purchase_receipts(id) ON DELETE CASCADE,
  po_item_id      UUID NOT NULL REFERENCES purchase_order_items(id),
  ingredient_id   UUID NOT NULL REFERENCES ingredients(id),
  quantity        NUMERIC(14,4) NOT NULL CHECK (quantity > 0),
  unit_cost       NUMERIC(18,6) NOT NULL,
  batch_no        TEXT,
  expires_at      DATE,
  variance        NUMERIC(14,4) NOT NULL DEFAULT 0,
  variance_reason TEXT
);

CREATE TABLE supplier_invoices (
  id              UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id       UUID NOT NULL REFERENCES branches(id),
  internal_no     TEXT NOT NULL UNIQUE,
  supplier_inv_no TEXT,
  supplier_id     UUID NOT NULL REFERENCES suppliers(id),
  po_id           UUID REFERENCES purchase_orders(id),
  receipt_id      UUID REFERENCES purchase_receipts(id),
  kind            TEXT NOT NULL DEFAULT 'credit' CHECK (kind IN ('cash','credit')),
  status          TEXT NOT NULL DEFAULT 'draft'
                  CHECK (status IN ('draft','pending_approval','posted','partially_paid','paid',
                                    'overdue','cancelled','credit_adjusted')),
  issue_date      DATE NOT NULL DEFAULT CURRENT_DATE,
  due_date        DATE,
  currency        TEXT NOT NULL DEFAULT 'USD',
  subtotal        NUMERIC(18,4) NOT NULL DEFAULT 0,
  tax_total       NUMERIC(18,4) NOT NULL DEFAULT 0,
  charges         NUMERIC(18,4) NOT NULL DEFAULT 0,
  total           NUMERIC(18,4) NOT NULL DEFAULT 0,
  paid_amount     NUMERIC(18,4) NOT NULL DEFAULT 0,
  match_status    TEXT
                  CHECK (match_status IN ('matched','qty_variance','price_variance','tax_variance',
                                          'unmatched')),
  match_details   JSONB,
  notes           TEXT,
  attachments     JSONB NOT NULL DEFAULT '[]',
  version         INT NOT NULL DEFAULT 1,
  posted_by       UUID REFERENCES users(id),
  posted_at       TIMESTAMPTZ,
  created_by      UUID REFERENCES users(id),
  created_at      TIMESTAMPTZ NOT NULL DEFAULT now(),
  updated_at      TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX idx_sinv_supplier ON supplier_invoices (supplier_id, status);
CREATE INDEX idx_sinv_due ON supplier_invoices (due_date)
  WHERE status IN ('posted','partially_paid','overdue');

CREATE TABLE supplier_invoice_lines (
  id            UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  invoice_id    UUID NOT NULL REFERENCES supplier_invoices(id) ON DELETE CASCADE,
  ingredient_id UUID REFERENCES ingredients(id),
  description   TEXT NOT NULL,
  quantity      NUMERIC(14,4) NOT NULL,
  unit_price    NUMERIC(18,6) NOT NULL,
  discount      NUMERIC(18,4) NOT NULL DEFAULT 0,
  tax_pct       NUMERIC(6,3) NOT NULL DEFAULT 0,
  line_total    NUMERIC(18,4) NOT NULL DEFAULT 0
);

CREATE TABLE supplier_invoice_amendments (
  id           UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  invoice_id   UUID NOT NULL REFERENCES supplier_invoices(id),
  kind         TEXT NOT NULL CHECK (kind IN ('amendment','credit_note','debit_note')),
  before       JSONB NOT NULL,
  after        JSONB NOT NULL,
  amount_delta NUMERIC(18,4) NOT NULL DEFAULT 0,
  reason       TEXT NOT NULL,
  approval_id  UUID REFERENCES approval_requests(id),
  created_by   UUID NOT NULL REFERENCES users(id),
  created_at   TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE TABLE purchase_returns (
  id          UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id   UUID NOT NULL REFERENCES branches(id),
  supplier_id UUID NOT NULL REFERENCES suppliers(id),
  invoice_id  UUID REFERENCES supplier_invoices(id),
  receipt_id  UUID REFERENCES purchase_receipts(id),
  status      TEXT NOT NULL DEFAULT 'draft'
              CHECK (status IN ('draft','pending_approval','approved','completed','cancelled')),
  total       NUMERIC(18,4) NOT NULL DEFAULT 0,
  reason      TEXT NOT NULL,
  approval_id UUID REFERENCES approval_requests(id),
  created_by  UUID REFERENCES users(id),
  created_at  TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE TABLE supplier_payments (
  id              UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id       UUID NOT NULL REFERENCES branches(id),
  supplier_id     UUID NOT NULL REFERENCES suppliers(id),
  idempotency_key TEXT NOT NULL UNIQUE,
  method          TEXT NOT NULL DEFAULT 'bank',
  amount          NUMERIC(18,4) NOT NULL CHECK (amount > 0),
  unapplied       NUMERIC(18,4) NOT NULL DEFAULT 0,
  reference       TEXT,
  paid_at         TIMESTAMPTZ NOT NULL DEFAULT now(),
  status          TEXT NOT NULL DEFAULT 'posted' CHECK (status IN ('draft','posted','voided')),
  attachment      TEXT,
  approval_id     UUID REFERENCES approval_requests(id),
  created_by      UUID NOT NULL REFERENCES users(id),
  created_at      TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE TABLE supplier_payment_allocations (
  id         UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  payment_id UUID NOT NULL REFERENCES supplier_payments(id),
  invoice_id UUID NOT NULL REFERENCES supplier_invoices(id),
  amount     NUMERIC(18,4) NOT NULL CHECK (amount > 0),
  created_by UUID NOT NULL REFERENCES users(id),
  created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
  -- One payment allocates to an invoice at most once.
  UNIQUE (payment_id, invoice_id)
);

-- Append-only; the id gives the ledger's order.
CREATE TABLE supplier_ledger_entries (
  id             BIGSERIAL PRIMARY KEY,
  branch_id      UUID NOT NULL REFERENCES branches(id),
  supplier_id    UUID NOT NULL REFERENCES suppliers(id),
  kind           TEXT NOT NULL
                 CHECK (kind IN ('invoice_posted','invoice_amendment','credit_note','payment',
                                 'allocation','writeoff','return')),
  amount         NUMERIC(18,4) NOT NULL,
  reference_type TEXT,
  reference_id   UUID,
  note           TEXT,
  created_by     UUID REFERENCES users(id),
  created_at     TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX idx_ap_ledger ON supplier_ledger_entries (supplier_id, id);
