#!/usr/bin/env bash
# One sale at the counter: open a takeaway order of three lines (one with a size and an extra), fire it
# to two stations, pay cash; each terminal on its own orders, at 1 and 32 terminals. Beside it, pgbench
# runs the statements the server ran for one such sale, read from PostgreSQL's statement log (values as
# literals, the order's ids drawn afresh each run), one script run per sale. Start the PostgreSQL with
# MRV_TEST_PG_DURABLE=1 scripts/test-pg (and MRV_TEST_DATABASE_URL, MRV_TEST_PG_DIR from its env file) for
# durable commits; MRV_BENCH_SERVER picks another server binary.
BENCH_TOOLS="pgbench python3"
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
[ -n "${MRV_TEST_PG_DIR:-}" ] || die "needs MRV_TEST_PG_DIR: the statement log is read from its server.log"
cmake --build "$BUILD_DIR" --target bench_orders >/dev/null
bench_start
echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_sign_in
token=$TOKEN csrf=$CSRF

bench_sale_setup

post() { curl -fs -X POST -H 'Content-Type: application/json' -H "X-CSRF-Token: $csrf" -b "mrv_session=$token; mrv_csrf=$csrf" "$@"; }
sale() {
  local id
  id=$(post -d "$body" "$BASE/api/v1/orders" | python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["id"])')
  post -d '{}' "$BASE/api/v1/orders/$id/fire" >/dev/null
  post -H "Idempotency-Key: sale-$id" -d '{"method":"cash","amount":1000,"amount_tendered":1000}' \
    "$BASE/api/v1/orders/$id/payments" >/dev/null
  echo "$id"
}
# The first sale prepares every statement and loads the permission cache; the second is logged.
sale >/dev/null
log="$MRV_TEST_PG_DIR/server.log"
psql "$ADMIN_URL" -qAt -c "ALTER SYSTEM SET log_statement = 'all'" -c "ALTER SYSTEM SET log_line_prefix = '%p %d '" \
  -c "SELECT pg_reload_conf()" >/dev/null
sleep 0.5
from=$(wc -l <"$log")
order=$(sale)
sleep 0.3
to=$(wc -l <"$log")
psql "$ADMIN_URL" -qAt -c "ALTER SYSTEM RESET log_statement" -c "ALTER SYSTEM RESET log_line_prefix" \
  -c "SELECT pg_reload_conf()" >/dev/null
items=$(q "SELECT string_agg(id || '=' || product_id, ' ' ORDER BY created_at, id) FROM order_items WHERE order_id = '$order'")
tickets=$(q "SELECT string_agg(id || '=' || station_id, ' ') FROM kitchen_tickets WHERE order_id = '$order'")
order_no=$(q "SELECT order_no FROM orders WHERE id = '$order'")
sed -n "$((from + 1)),${to}p" "$log" | python3 "$BENCH_DIR/statement-log.py" "$BENCH_DB" "$order" "$order_no" "$items" "$tickets" \
  >"$BENCH_TMP/sale.sql"
echo "statements of one sale: $(grep -vc '^\\' "$BENCH_TMP/sale.sql")"

for c in 1 32; do
  t=$(( c < 8 ? c : 8 ))
  echo "== $c terminals: POST /orders (3 lines, one with 2 options), POST /orders/{id}/fire, POST /orders/{id}/payments (cash)"
  echo -n "  server:  "
  "$BUILD_DIR/bench_orders" sale "$BASE" "$token" "$csrf" "$c" "${DURATION%s}" "$body" | tee "$BENCH_TMP/server.txt"
  echo -n "  pgbench, the sale's statements per script run: "
  pgbench_latency "$BENCH_TMP/sale.sql" "$c" "$t" | tee "$BENCH_TMP/pgb.txt"
  bench_sale_ratio "$BENCH_TMP/server.txt" "$BENCH_TMP/pgb.txt"
done
