-- A supplier's statement reads the ledger by day: what was owed before the first day, then the rows of
-- the days asked for. The ledger's own index orders a supplier's rows by id alone, so both read every
-- row the supplier ever had.
CREATE INDEX idx_ap_ledger_day ON supplier_ledger_entries (supplier_id, created_at);
