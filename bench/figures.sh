#!/usr/bin/env bash
# What keeping the products' sales figures costs: the sale of bench/sale.sh at TERMINALS terminals (32)
# with the sales-figure triggers on and then off, ROUNDS times in turn, and a bulk edit of 2,000 lines of
# paid orders (a quantity each) timed by pgbench in a rolled-back transaction, on and off; then the
# triggers' own time in a sale, as EXPLAIN ANALYZE gives it. The orders' and movements' kept counts stay
# on throughout. Start the PostgreSQL with MRV_TEST_PG_DURABLE=1
# scripts/test-pg for durable commits.
#   DURATION=10s TERMINALS=32 ROUNDS=4 bench/figures.sh
BENCH_TOOLS="pgbench python3"
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
TERMINALS=${TERMINALS:-32}
ROUNDS=${ROUNDS:-4}
cmake --build "$BUILD_DIR" --target bench_orders >/dev/null
bench_start
echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg); fsync=$(q 'SHOW fsync')"
bench_sign_in
bench_sale_setup

triggers() {
  q "SELECT string_agg(format('ALTER TABLE %I $1 TRIGGER %I', c.relname, t.tgname), '; ')
       FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid WHERE t.tgname LIKE 'product_sales%'" | psql "$DB_URL" -q
}

# 2,000 lines of 500 paid orders, for the bulk edit.
psql "$DB_URL" -q -v ON_ERROR_STOP=1 <<SQL
INSERT INTO orders (id, branch_id, order_no, dining_option, status)
SELECT md5('bulk' || n)::uuid, '$branch', 'BULK-' || n, 'takeaway', 'paid' FROM generate_series(1, 500) n;
INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, line_total)
SELECT md5('bulk' || n)::uuid, p, 'Bulk', 2.5, 1, 2.5
  FROM generate_series(1, 500) n, unnest(ARRAY['$p1', '$p2', '$p3', '$p1']::uuid[]) p;
ANALYZE;
SQL
cat >"$BENCH_TMP/bulk.sql" <<'SQL'
BEGIN;
UPDATE order_items SET quantity = quantity + 1, line_total = line_total + unit_price
 WHERE order_id IN (SELECT id FROM orders WHERE order_no LIKE 'BULK-%');
ROLLBACK;
SQL

# A warm-up, then each round in turn starting with the other state; the bulk edit's rolled-back rows are
# vacuumed away before each run.
"$BUILD_DIR/bench_orders" sale "$BASE" "$TOKEN" "$CSRF" "$TERMINALS" 5 "$body" >/dev/null
for round in $(seq 1 "$ROUNDS"); do
  states="on off"; [ $((round % 2)) = 0 ] && states="off on"
  for state in $states; do
    if [ "$state" = on ]; then triggers ENABLE; else triggers DISABLE; fi
    echo -n "round $round, figures $state: sale at $TERMINALS terminals: "
    "$BUILD_DIR/bench_orders" sale "$BASE" "$TOKEN" "$CSRF" "$TERMINALS" "${DURATION%s}" "$body" \
      | tee -a "$BENCH_TMP/sale-$state.txt"
    psql "$DB_URL" -qc "VACUUM order_items, orders, product_sales"
    echo -n "round $round, figures $state: bulk edit of 2,000 lines: "
    pgbench_latency "$BENCH_TMP/bulk.sql" 1 1 | tee -a "$BENCH_TMP/bulk-$state.txt"
  done
done
triggers ENABLE

# The triggers' own time in a sale's three statements that fire them (its lines written, sent to the
# kitchen, paid), each a transaction of its own on one connection, as EXPLAIN ANALYZE times them.
for _ in $(seq 1 300); do cat <<SQL
BEGIN;
INSERT INTO orders (branch_id, order_no, dining_option, status) VALUES ('$branch', 'FIG-' || gen_random_uuid(), 'takeaway', 'open') RETURNING id \\gset
EXPLAIN (ANALYZE, SUMMARY OFF, COSTS OFF) INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, line_total)
  SELECT :'id', p, 'x', 2.5, 1, 2.5 FROM unnest(ARRAY['$p1', '$p2', '$p3']::uuid[]) p;
EXPLAIN (ANALYZE, SUMMARY OFF, COSTS OFF) UPDATE order_items SET status = 'sent' WHERE order_id = :'id';
EXPLAIN (ANALYZE, SUMMARY OFF, COSTS OFF) UPDATE orders SET status = 'paid' WHERE id = :'id';
COMMIT;
SQL
done >"$BENCH_TMP/fire.sql"
psql "$DB_URL" -X -At -f "$BENCH_TMP/fire.sql" >"$BENCH_TMP/fired.txt"

python3 - "$BENCH_TMP" <<'PY'
import re, statistics, sys
d = sys.argv[1]
def rates(name):
    return [float(l.split()[0]) for l in open(f"{d}/{name}") if l.strip()]
def p50s(name, pattern):
    return [float(m) for m in re.findall(pattern, open(f"{d}/{name}").read())]
on, off = rates("sale-on.txt"), rates("sale-off.txt")
print(f"sale at 32 terminals, {len(on)} rounds, median sales/s: on {statistics.median(on):.1f}, off {statistics.median(off):.1f}:"
      f" {statistics.median(on) / statistics.median(off):.3f}x (each round: "
      + ", ".join(f"{a / b:.3f}" for a, b in zip(on, off)) + ")")
bon, boff = p50s("bulk-on.txt", r"p50 ([\d.]+) ms"), p50s("bulk-off.txt", r"p50 ([\d.]+) ms")
print(f"bulk edit of 2,000 lines, median p50: on {statistics.median(bon):.2f} ms, off {statistics.median(boff):.2f} ms:"
      f" {statistics.median(bon) / statistics.median(boff):.2f}x")
fired = {}
for line in open(f"{d}/fired.txt"):
    m = re.match(r"Trigger (product_sales\w+): time=([\d.]+)", line.strip())
    if m:
        fired.setdefault(m[1], []).append(float(m[2]) * 1000)
# The first runs plan the triggers' statements.
each = {k: statistics.median(v[20:]) for k, v in sorted(fired.items())}
print("figures' triggers in a sale, p50 of 280: " + ", ".join(f"{k} {v:.0f} us" for k, v in each.items())
      + f"; {sum(each.values()):.0f} us a sale")
PY
