#!/usr/bin/env bash
# GET /api/v1/suppliers (the first page of 25, every row with its four derived members) over 200
# suppliers, 10,000 purchase orders and 20,000 ledger rows, beside pgbench running the list's two
# statements (the count and the page), alone and after the session check, and the server's memory.
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
bench_start
echo "cores: $(nproc)"

bench_sign_in

psql "$DB_URL" -q -v ON_ERROR_STOP=1 <<'SQL'
INSERT INTO inventory_locations (branch_id, name) SELECT id, 'Bench Store' FROM branches LIMIT 1;
INSERT INTO ingredients (branch_id, name, unit, avg_cost)
SELECT b.id, 'bench-ing-' || g, 'kg', 2 FROM branches b, generate_series(1, 50) g;
INSERT INTO suppliers (branch_id, name, category, is_active, lead_days)
SELECT b.id, 'Supplier ' || lpad(g::text, 3, '0'), (ARRAY['produce', 'dairy', 'dry', 'meat'])[1 + g % 4], g % 7 <> 0, g % 5
  FROM branches b, generate_series(1, 200) g;
CREATE TEMP TABLE s AS SELECT row_number() OVER (ORDER BY id) AS k, id FROM suppliers;
CREATE TEMP TABLE i AS SELECT row_number() OVER (ORDER BY id) AS k, id FROM ingredients;
INSERT INTO purchase_orders (branch_id, po_number, supplier_id, location_id, status, order_date, subtotal, total)
SELECT b.id, 'BENCH-' || g, s.id, l.id,
       (ARRAY['draft', 'sent', 'partially_received', 'fully_received', 'cancelled'])[1 + g % 5],
       DATE '2024-01-01' + (g % 700), 100, 100
  FROM generate_series(1, 10000) g JOIN s ON s.k = 1 + g % 200, (SELECT id FROM branches LIMIT 1) b,
       inventory_locations l;
-- Two lines an order.
INSERT INTO purchase_order_items (po_id, ingredient_id, quantity, unit, unit_cost, line_total)
SELECT p.id, i.id, 4, 'kg', 12.5, 50
  FROM purchase_orders p CROSS JOIN generate_series(0, 1) x JOIN i ON i.k = 1 + ((hashtext(p.id::text) & 1023) + x) % 50;
INSERT INTO supplier_ledger_entries (branch_id, supplier_id, kind, amount)
SELECT b.id, s.id, (ARRAY['invoice_posted', 'payment', 'allocation', 'return'])[1 + g % 4],
       CASE WHEN g % 4 = 0 THEN 125.5 ELSE -31.25 END
  FROM generate_series(1, 20000) g JOIN s ON s.k = 1 + g % 200, (SELECT id FROM branches LIMIT 1) b;
ANALYZE;
SQL
psql "$DB_URL" -Atc "SELECT 'rows: ' || (SELECT count(*) FROM suppliers) || ' suppliers, ' ||
  (SELECT count(*) FROM purchase_orders) || ' orders, ' || (SELECT count(*) FROM purchase_order_items) ||
  ' order lines, ' || (SELECT count(*) FROM supplier_ledger_entries) || ' ledger rows'"

# The two statements of the list, as the server sends them.
branch="(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)"
cat > "$BENCH_TMP/list.sql" <<SQL
SELECT count(*) FROM suppliers s WHERE s.branch_id = $branch;
SELECT s.id::text AS id, s.name, s.category, s.contact_name, s.email, s.phone, s.address, s.lead_days, s.rating::text AS rating, s.is_active, s.notes, COALESCE((SELECT sum(e.amount) FROM supplier_ledger_entries e WHERE e.supplier_id = s.id)::text, '0') AS outstanding, COALESCE((SELECT sum(i.line_total) FROM purchase_orders o JOIN purchase_order_items i ON i.po_id = o.id WHERE o.supplier_id = s.id AND o.status IN ('partially_received', 'fully_received'))::text, '0') AS total_purchases, (SELECT to_char(max(o.order_date), 'YYYY-MM-DD') FROM purchase_orders o WHERE o.supplier_id = s.id) AS last_purchase_at, (SELECT count(*) FROM purchase_orders o WHERE o.supplier_id = s.id AND o.status IN ('draft', 'sent', 'partially_received')) AS open_pos FROM (SELECT * FROM suppliers s WHERE s.branch_id = $branch ORDER BY s.name LIMIT 25 OFFSET 0) s ORDER BY s.name;
SQL
# The same with the session check every request makes first (as bench/auth.sh runs it).
{ bench_session_sql; cat "$BENCH_TMP/list.sql"; } > "$BENCH_TMP/request.sql"
body=$(curl -fs -H "Cookie: mrv_session=$TOKEN" "$BASE/api/v1/suppliers")
echo "answer: $(printf '%s' "$body" | head -c 300)..."

echo "server RSS idle: $(rss_kib) KiB"
for c in 1 8 32; do
  t=$(( c < 8 ? c : 8 ))
  echo "== $c connections"
  echo -n "  GET /api/v1/suppliers  "
  wrk -t"$t" -c"$c" -d"$DURATION" --latency -H "Cookie: mrv_session=$TOKEN" "$BASE/api/v1/suppliers" | wrk_summary
  echo -n "  pgbench, the count and the page: "
  pgbench_latency list.sql "$c" "$t"
  echo -n "  pgbench, the session check and the list: "
  pgbench_latency request.sql "$c" "$t"
done
echo "server RSS after load: $(rss_kib) KiB, peak $(peak_kib) KiB"
