-- Floor plan, kitchen stations, catalogue, suppliers, stock and recipes.

CREATE TABLE floors (
  id         UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id  UUID NOT NULL REFERENCES branches(id),
  name       TEXT NOT NULL,
  sort_order INT NOT NULL DEFAULT 0
);

CREATE TABLE sections (
  id         UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  floor_id   UUID NOT NULL REFERENCES floors(id) ON DELETE CASCADE,
  name       TEXT NOT NULL,
  sort_order INT NOT NULL DEFAULT 0
);

CREATE TABLE tables (
  id               UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  section_id       UUID NOT NULL REFERENCES sections(id),
  name             TEXT NOT NULL,
  capacity         INT NOT NULL DEFAULT 4,
  shape            TEXT NOT NULL DEFAULT 'square'
                   CHECK (shape IN ('square','round','booth','bar','long')),
  status           TEXT NOT NULL DEFAULT 'available'
                   CHECK (status IN ('available','occupied','reserved','bill_requested','cleaning',
                                     'blocked','out_of_service')),
  pos_x            NUMERIC(8,2) NOT NULL DEFAULT 0,
  pos_y            NUMERIC(8,2) NOT NULL DEFAULT 0,
  width            NUMERIC(8,2) NOT NULL DEFAULT 60,
  height           NUMERIC(8,2) NOT NULL DEFAULT 60,
  rotation         NUMERIC(6,2) NOT NULL DEFAULT 0,
  allow_add_items  BOOLEAN NOT NULL DEFAULT TRUE,
  allow_split_bill BOOLEAN NOT NULL DEFAULT TRUE,
  allow_hold       BOOLEAN NOT NULL DEFAULT TRUE,
  allow_transfer   BOOLEAN NOT NULL DEFAULT TRUE,
  color            TEXT,
  version          INT NOT NULL DEFAULT 1,
  created_at       TIMESTAMPTZ NOT NULL DEFAULT now(),
  updated_at       TIMESTAMPTZ NOT NULL DEFAULT now(),
  UNIQUE (section_id, name)
);

CREATE TABLE layout_fixtures (
  id         UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  section_id UUID NOT NULL REFERENCES sections(id) ON DELETE CASCADE,
  kind       TEXT NOT NULL
             CHECK (kind IN ('kitchen','kitchen_pass','bar','cashier','restrooms','host_stand',
                             'entrance','divider','label')),
  label      TEXT,
  pos_x      NUMERIC(8,2) NOT NULL DEFAULT 0,
  pos_y      NUMERIC(8,2) NOT NULL DEFAULT 0,
  width      NUMERIC(8,2) NOT NULL DEFAULT 80,
  height     NUMERIC(8,2) NOT NULL DEFAULT 40,
  rotation   NUMERIC(6,2) NOT NULL DEFAULT 0
);

CREATE TABLE kitchen_stations (
  id         UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id  UUID NOT NULL REFERENCES branches(id),
  name       TEXT NOT NULL,
  sort_order INT NOT NULL DEFAULT 0
);

CREATE TABLE categories (
  id         UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id  UUID NOT NULL REFERENCES branches(id),
  name       TEXT NOT NULL,
  icon       TEXT,
  sort_order INT NOT NULL DEFAULT 0,
  is_active  BOOLEAN NOT NULL DEFAULT TRUE,
  UNIQUE (branch_id, name)
);

CREATE TABLE products (
  id               UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id        UUID NOT NULL REFERENCES branches(id),
  category_id      UUID REFERENCES categories(id),
  station_id       UUID REFERENCES kitchen_stations(id),
  name             TEXT NOT NULL,
  sku              TEXT,
  barcode          TEXT,
  description      TEXT,
  image_url        TEXT,
  price            NUMERIC(18,4) NOT NULL DEFAULT 0,
  takeaway_price   NUMERIC(18,4),
  delivery_price   NUMERIC(18,4),
  cost             NUMERIC(18,4) NOT NULL DEFAULT 0,
  tax_class        TEXT NOT NULL DEFAULT 'standard',
  tags             TEXT[] NOT NULL DEFAULT '{}',
  show_on_pos      BOOLEAN NOT NULL DEFAULT TRUE,
  allow_open_price BOOLEAN NOT NULL DEFAULT FALSE,
  track_inventory  BOOLEAN NOT NULL DEFAULT TRUE,
  is_available     BOOLEAN NOT NULL DEFAULT TRUE,
  out_of_stock     BOOLEAN NOT NULL DEFAULT FALSE,
  discontinued     BOOLEAN NOT NULL DEFAULT FALSE,
  published        BOOLEAN NOT NULL DEFAULT TRUE,
  availability     JSONB NOT NULL DEFAULT '{}',
  version          INT NOT NULL DEFAULT 1,
  created_by       UUID REFERENCES users(id),
  created_at       TIMESTAMPTZ NOT NULL DEFAULT now(),
  updated_at       TIMESTAMPTZ NOT NULL DEFAULT now(),
  UNIQUE (branch_id, sku)
);
CREATE INDEX idx_products_category ON products (category_id);
CREATE INDEX idx_products_pos ON products (branch_id) WHERE show_on_pos AND is_available;

CREATE TABLE modifier_groups (
  id         UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id  UUID NOT NULL REFERENCES branches(id),
  name       TEXT NOT NULL,
  required   BOOLEAN NOT NULL DEFAULT FALSE,
  min_select INT NOT NULL DEFAULT 0,
  max_select INT NOT NULL DEFAULT 1,
  input_type TEXT NOT NULL DEFAULT 'radio' CHECK (input_type IN ('radio','checkbox')),
  sort_order INT NOT NULL DEFAULT 0,
  UNIQUE (branch_id, name)
);

CREATE TABLE modifier_options (
  id           UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  group_id     UUID NOT NULL REFERENCES modifier_groups(id) ON DELETE CASCADE,
  name         TEXT NOT NULL,
  price_delta  NUMERIC(18,4) NOT NULL DEFAULT 0,
  is_default   BOOLEAN NOT NULL DEFAULT FALSE,
  out_of_stock BOOLEAN NOT NULL DEFAULT FALSE,
  sort_order   INT NOT NULL DEFAULT 0
);

CREATE TABLE product_modifier_groups (
  product_id UUID NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  group_id   UUID NOT NULL REFERENCES modifier_groups(id) ON DELETE CASCADE,
  sort_order INT NOT NULL DEFAULT 0,
  PRIMARY KEY (product_id, group_id)
);

CREATE TABLE suppliers (
  id           UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id    UUID NOT NULL REFERENCES branches(id),
  name         TEXT NOT NULL,
  category     TEXT,
  contact_name TEXT,
  email        TEXT,
  phone        TEXT,
  address      TEXT,
  lead_days    INT NOT NULL DEFAULT 2,
  rating       NUMERIC(3,1),
  is_active    BOOLEAN NOT NULL DEFAULT TRUE,
  notes        TEXT,
  created_at   TIMESTAMPTZ NOT NULL DEFAULT now(),
  updated_at   TIMESTAMPTZ NOT NULL DEFAULT now(),
  UNIQUE (branch_id, name)
);

CREATE TABLE ingredients (
  id            UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id     UUID NOT NULL REFERENCES branches(id),
  name          TEXT NOT NULL,
  sku           TEXT,
  category      TEXT,
  unit          TEXT NOT NULL,
  reorder_point NUMERIC(14,4) NOT NULL DEFAULT 0,
  avg_cost      NUMERIC(18,6) NOT NULL DEFAULT 0,
  supplier_id   UUID REFERENCES suppliers(id),
  image_url     TEXT,
  track_expiry  BOOLEAN NOT NULL DEFAULT TRUE,
  is_active     BOOLEAN NOT NULL DEFAULT TRUE,
  created_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
  updated_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
  UNIQUE (branch_id, name)
);

CREATE TABLE inventory_locations (
  id        UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  branch_id UUID NOT NULL REFERENCES branches(id),
  name      TEXT NOT NULL,
  kind      TEXT NOT NULL DEFAULT 'storage',
  UNIQUE (branch_id, name)
);

CREATE TABLE inventory_balances (
  ingredient_id UUID NOT NULL REFERENCES ingredients(id),
  location_id   UUID NOT NULL REFERENCES inventory_locations(id),
  on_hand       NUMERIC(14,4) NOT NULL DEFAULT 0,  -- unchecked: an override may take it below zero
  reserved      NUMERIC(14,4) NOT NULL DEFAULT 0,
  in_transit    NUMERIC(14,4) NOT NULL DEFAULT 0,
  version       INT NOT NULL DEFAULT 1,
  updated_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
  PRIMARY KEY (ingredient_id, location_id),
  CHECK (reserved >= 0 AND in_transit >= 0)
);

CREATE TABLE inventory_batches (
  id            UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  ingredient_id UUID NOT NULL REFERENCES ingredients(id),
  location_id   UUID NOT NULL REFERENCES inventory_locations(id),
  batch_no      TEXT,
  quantity      NUMERIC(14,4) NOT NULL DEFAULT 0,
  unit_cost     NUMERIC(18,6) NOT NULL DEFAULT 0,
  received_at   TIMESTAMPTZ NOT NULL DEFAULT now(),
  expires_at    DATE,
  is_blocked    BOOLEAN NOT NULL DEFAULT FALSE,
  source_type   TEXT,
  source_id     UUID,
  CHECK (quantity >= 0)
);
-- First-expiry-first-out candidates: usable batches only.
CREATE INDEX idx_batches_fefo ON inventory_batches (ingredient_id, location_id, expires_at NULLS LAST, received_at)
  WHERE quantity > 0 AND NOT is_blocked;

CREATE TABLE stock_movements (
  id             BIGSERIAL PRIMARY KEY,
  branch_id      UUID NOT NULL REFERENCES branches(id),
  ingredient_id  UUID NOT NULL REFERENCES ingredients(id),
  location_id    UUID NOT NULL REFERENCES inventory_locations(id),
  batch_id       UUID REFERENCES inventory_batches(id),
  kind           TEXT NOT NULL
                 CHECK (kind IN ('receipt','issue','reservation','reservation_release','return',
                                 'waste','adjustment','transfer_out','transfer_in',
                                 'count_adjustment','reversal')),
  quantity       NUMERIC(14,4) NOT NULL,
  unit_cost      NUMERIC(18,6),
  reference_type TEXT,
  reference_id   UUID,
  reverses_id    BIGINT REFERENCES stock_movements(id),
  reason         TEXT,
  note           TEXT,
  created_by     UUID REFERENCES users(id),
  created_at     TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX idx_stock_mv_item ON stock_movements (ingredient_id, location_id, created_at DESC);
CREATE INDEX idx_stock_mv_ref ON stock_movements (reference_type, reference_id);

CREATE TABLE recipes (
  id         UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  product_id UUID NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  version    INT NOT NULL DEFAULT 1,
  total_cost NUMERIC(18,6) NOT NULL DEFAULT 0,
  is_current BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
  UNIQUE (product_id, version)
);

CREATE TABLE recipe_items (
  id            UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  recipe_id     UUID NOT NULL REFERENCES recipes(id) ON DELETE CASCADE,
  ingredient_id UUID NOT NULL REFERENCES ingredients(id),
  quantity      NUMERIC(14,6) NOT NULL,
  unit          TEXT NOT NULL,
  yield_pct     NUMERIC(6,3) NOT NULL DEFAULT 100
);
