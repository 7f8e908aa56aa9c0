-- No two active bookings of one table may overlap. tstzrange(start, end) is
-- half-open, so a booking may start exactly when the previous one ends;
-- bookings without a table are never compared. Safe to run again.

CREATE EXTENSION IF NOT EXISTS btree_gist;

ALTER TABLE reservations DROP CONSTRAINT IF EXISTS resv_no_overlap;

ALTER TABLE reservations
  ADD CONSTRAINT resv_no_overlap
  EXCLUDE USING gist (table_id WITH =, tstzrange(start_at, end_at) WITH &&)
  WHERE (status IN ('pending','confirmed','arrived','seated'));
