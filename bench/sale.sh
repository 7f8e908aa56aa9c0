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

branch=$(q "SELECT id FROM branches ORDER BY created_at, id LIMIT 1")
grill=$(q "INSERT INTO kitchen_stations (branch_id, name, sort_order) VALUES ('$branch', 'Grill', 1) RETURNING id")
bar=$(q "INSERT INTO kitchen_stations (branch_id, name, sort_order) VALUES ('$branch', 'Bar', 2) RETURNING id")
p1=$(q "INSERT INTO products (branch_id, name, price, station_id) VALUES ('$branch', 'Lemonade', 4.5, '$bar') RETURNING id")
p2=$(q "INSERT INTO products (branch_id, name, price, station_id) VALUES ('$branch', 'Burger', 12.5, '$grill') RETURNING id")
p3=$(q "INSERT INTO products (branch_id, name, price, station_id) VALUES ('$branch', 'Fries', 3.25, '$grill') RETURNING id")
g1=$(q "INSERT INTO modifier_groups (branch_id, name, required, min_select, max_select) VALUES ('$branch', 'Size', true, 1, 1) RETURNING id")
g2=$(q "INSERT INTO modifier_groups (branch_id, name, max_select) VALUES ('$branch', 'Extras', 3) RETURNING id")
o1=$(q "INSERT INTO modifier_options (group_id, name, price_delta) VALUES ('$g1', 'Large', 2) RETURNING id")
o2=$(q "INSERT INTO modifier_options (group_id, name, price_delta) VALUES ('$g2', 'Cheese', 0.75) RETURNING id")
q "INSERT INTO product_modifier_groups (product_id, group_id, sort_order) VALUES ('$p2', '$g1', 0), ('$p2', '$g2', 1)" >/dev/null
body="{\"dining_option\":\"takeaway\",\"customer_name\":\"Bench\",\"items\":[{\"product_id\":\"$p1\",\"quantity\":2},
 {\"product_id\":\"$p2\",\"quantity\":1,\"notes\":\"no onions\",\"modifiers\":[{\"group_id\":\"$g1\",\"option_id\":\"$o1\"},{\"group_id\":\"$g2\",\"option_id\":\"$o2\"}]},
 {\"product_id\":\"$p3\",\"quantity\":1}]}"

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
