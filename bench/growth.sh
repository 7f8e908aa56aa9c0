#!/usr/bin/env bash
# How the reads a restaurant polls grow with its history, each at one connection beside pgbench running
# the statements it runs (read from the statement log, the values written in, simple protocol), in one
# run, the server on SERVER_CPUS and wrk and pgbench on LOAD_CPUS:
#  - the kitchen's ticket list with 200 open tickets and no completed one, then with 100,000 completed
#    (older than its day) in the table;
#  - the kitchen list, the one-month dashboard and manager view, the order search by `q` (a customer's
#    name and an order number), the menu with its sales figures, the newest order's view, the orders
#    list's first page and the stock movements' first page over one
#    year of trading (bench/year-of-data.sql, a completed ticket for every past order) and over GROWTH
#    years (the year copied into each earlier year, closed).
# The two histories take minutes to build. On a PostgreSQL started with scripts/test-pg and given as
# MRV_TEST_DATABASE_URL and MRV_TEST_PG_DIR they are kept as databases growth_1 and growth_$GROWTH and
# used again by the next run (drop them to build them afresh: their dates follow the day they were built).
#   DURATION=5 GROWTH=10 bench/growth.sh
BENCH_TOOLS="wrk pgbench taskset"
. "$(dirname "$0")/lib.sh"
export PGOPTIONS="-c client_min_messages=warning"
DURATION=${DURATION:-5}
GROWTH=${GROWTH:-10}
SERVER_CPUS=${SERVER_CPUS:-6,7}
LOAD_CPUS=${LOAD_CPUS:-4,5}
KEEP=${MRV_TEST_DATABASE_URL:+1}
[ -z "$KEEP" ] || [ -n "${MRV_TEST_PG_DIR:-}" ] || die "MRV_TEST_PG_DIR is needed beside MRV_TEST_DATABASE_URL (its log)"
bench_start
echo "cores: $(nproc); server on $SERVER_CPUS, wrk and pgbench on $LOAD_CPUS; $DURATION s per run;" \
  "fsync=$(q 'SHOW fsync') synchronous_commit=$(q 'SHOW synchronous_commit')"

# Points DB_URL, pgbench and a restarted server at database $1 and signs in.
use_db() {
  kill "$SERVER_PID" && wait "$SERVER_PID" 2>/dev/null || true
  DB_URL=${ADMIN_URL/\/postgres\?/\/$1?}
  export PGDATABASE=$1
  bench_server_start
  bench_sign_in
}
has_db() { [ "$(psql "$ADMIN_URL" -qAtc "SELECT count(*) FROM pg_database WHERE datname = '$1'")" = 1 ]; }
# A database is built under a second name and renamed when whole, so that a kept one is never half made.
building() {
  psql "$ADMIN_URL" -qc "DROP DATABASE IF EXISTS $1_building WITH (FORCE)" >/dev/null
  psql "$ADMIN_URL" -qc "CREATE DATABASE $1_building ${2:+TEMPLATE $2}" >/dev/null
  echo "$1_building"
}
built() {
  psql "$ADMIN_URL" -qc "ALTER DATABASE $1_building RENAME TO $1" >/dev/null
}

RESULTS="$BENCH_TMP/growth.txt"
: > "$RESULTS"
load() { taskset -c "$LOAD_CPUS" "$@"; }
# measure SIZE NAME PATH: the read under wrk, then pgbench of its statements, as a line
# "SIZE NAME http_p50 http_p99 sql_p50 sql_p99" in the results.
measure() {
  local size=$1 name=$2 path=$3 out h50 h99
  bench_route_sql "$BENCH_TMP/$name.sql" -H "Cookie: mrv_session=$TOKEN" "$BASE$path"
  # A second's warm-up, so that the route does not pay for the pages pgbench then finds cached.
  load wrk -t1 -c1 -d1s --timeout 60s -H "Cookie: mrv_session=$TOKEN" "$BASE$path" >/dev/null
  out=$(load wrk -t1 -c1 -d"${DURATION}s" --timeout 60s --latency -H "Cookie: mrv_session=$TOKEN" "$BASE$path")
  if printf '%s' "$out" | grep -q 'Non-2xx'; then die "GET $path answered errors"; fi
  read -r _ _ _ h50 _ _ h99 _ <<<"$(printf '%s\n' "$out" | wrk_summary)"
  rm -f "$BENCH_TMP"/pgb_log*
  (cd "$BENCH_TMP" && load pgbench -n -M simple -f "$name.sql" -c 1 -j 1 -T "$DURATION" -l --log-prefix=pgb_log \
    >/dev/null 2>&1) || die "pgbench of $name failed"
  cat "$BENCH_TMP"/pgb_log* | awk '{print $3}' | sort -n | awk -v s="$size" -v n="$name" -v h50="$h50" -v h99="$h99" '
    {v[NR]=$1} END {printf "%s %s %s %s %.2f %.2f\n", s, n, h50, h99, v[int(NR*0.5)+1]/1000, v[int(NR*0.99)+1]/1000}' \
    >> "$RESULTS"
}
sizes() {
  echo "$1: $(q "SELECT count(*) FROM orders") orders, $(q "SELECT count(*) FROM order_items") items," \
    "$(q "SELECT count(*) FROM kitchen_tickets") tickets ($(q "SELECT count(*) FROM kitchen_tickets WHERE status = 'completed'") completed);" \
    "load $(cut -d' ' -f1-3 /proc/loadavg)"
}

# The year is built on a copy of the fresh database, migrated and seeded, taken before the kitchen's
# rows go in (a template must have no connections).
if ! has_db growth_1; then
  kill "$SERVER_PID" && wait "$SERVER_PID" 2>/dev/null || true
  year_db=$(building growth_1 "$BENCH_DB")
  bench_server_start
fi

# The kitchen alone, on the fresh database: 200 open tickets, then 100,000 completed ones besides.
q "INSERT INTO kitchen_stations (branch_id, name) SELECT id, 'Line' FROM branches ORDER BY created_at, id LIMIT 1" >/dev/null
psql "$DB_URL" -q -v ON_ERROR_STOP=1 <<'SQL'
INSERT INTO orders (id, branch_id, order_no, dining_option, status, customer_name, created_at, updated_at, opened_at)
SELECT uuid_at(t, md5('k' || n)::uuid), b.id, 'K-' || n, 'takeaway', CASE WHEN n <= 200 THEN 'in_kitchen' ELSE 'completed' END,
       'Guest ' || n % 5000, t, t, t
  FROM (SELECT id FROM branches ORDER BY created_at, id LIMIT 1) b, generate_series(1, 100200) n,
       LATERAL (SELECT CASE WHEN n <= 200 THEN now() - n * interval '20 seconds'
                            ELSE now() - interval '1 day 1 hour' - n * interval '5 minutes' END AS t) w;
INSERT INTO kitchen_tickets (branch_id, order_id, station_id, status, fired_at, created_at)
SELECT o.branch_id, o.id, s.id, (ARRAY['new', 'preparing', 'ready'])[1 + substr(o.order_no, 3)::int % 3], o.created_at, o.created_at
  FROM orders o, kitchen_stations s WHERE s.name = 'Line' AND o.status = 'in_kitchen';
ANALYZE;
SQL
bench_sign_in
sizes kitchen
measure 0 kitchen_none "/api/v1/kitchen/tickets"
psql "$DB_URL" -q -v ON_ERROR_STOP=1 <<'SQL'
INSERT INTO kitchen_tickets (branch_id, order_id, station_id, status, fired_at, created_at, completed_at)
SELECT o.branch_id, o.id, s.id, 'completed', o.created_at, o.created_at, o.created_at + interval '12 minutes'
  FROM orders o, kitchen_stations s WHERE s.name = 'Line' AND o.status = 'completed';
ANALYZE;
SQL
sizes kitchen
measure 0 kitchen_100k "/api/v1/kitchen/tickets"

# One year: the year of data, a completed ticket for every order of the past and 200 on the screens now.
if ! has_db growth_1; then
  started=$(date +%s)
  db=$year_db
  psql "${ADMIN_URL/\/postgres\?/\/$db?}" -q -v ON_ERROR_STOP=1 -f "$BENCH_DIR/year-of-data.sql" >/dev/null
  psql "${ADMIN_URL/\/postgres\?/\/$db?}" -q -v ON_ERROR_STOP=1 <<'SQL'
INSERT INTO kitchen_tickets (branch_id, order_id, station_id, status, fired_at, created_at)
SELECT o.branch_id, o.id, s.id, 'completed', o.created_at, o.created_at
  FROM orders o, kitchen_stations s
 WHERE s.name = 'Line' AND o.status IN ('completed', 'paid', 'refunded') AND o.created_at < now() - interval '1 day';
INSERT INTO kitchen_tickets (branch_id, order_id, station_id, status, fired_at, created_at)
SELECT o.branch_id, o.id, s.id, (ARRAY['new', 'preparing', 'ready'])[1 + n % 3], now() - n * interval '20 seconds',
       now() - n * interval '20 seconds'
  FROM (SELECT id, branch_id, row_number() OVER (ORDER BY created_at DESC) AS n FROM orders) o, kitchen_stations s
 WHERE s.name = 'Line' AND o.n <= 200;
-- The kept counts of the year's rows, summed up as the server's first read would, then vacuumed.
DO $$ BEGIN
  IF to_regproc('recount_history') IS NOT NULL THEN PERFORM recount_history(); END IF;
END $$;
VACUUM ANALYZE;
SQL
  built growth_1
  echo "one year built in $(( $(date +%s) - started )) s"
fi

# GROWTH years: the history grows backwards, each earlier year a copy of this one, every order closed,
# each ticket completed. Payments are not copied: none of these reads looks at them.
if ! has_db "growth_$GROWTH"; then
  started=$(date +%s)
  db=$(building "growth_$GROWTH" growth_1)
  psql "${ADMIN_URL/\/postgres\?/\/$db?}" -q -v ON_ERROR_STOP=1 -v years="$GROWTH" <<'SQL'
CREATE TEMP TABLE years AS SELECT k FROM generate_series(1, :years - 1) k;
-- A bulk load: the copies are whole by construction, so neither their triggers (the foreign keys')
-- run nor the indexes other than the keys are kept up row by row; those are made again at the end.
SET session_replication_role = replica;
SET maintenance_work_mem = '1GB';
CREATE TEMP TABLE later AS
SELECT i.indexname, i.indexdef FROM pg_indexes i
 WHERE i.schemaname = 'public' AND i.tablename IN ('orders', 'order_items', 'kitchen_tickets', 'stock_movements')
   AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = format('%I', i.indexname)::regclass);
DO $$ DECLARE r record; BEGIN
  FOR r IN SELECT indexname FROM later LOOP EXECUTE format('DROP INDEX %I', r.indexname); END LOOP;
END $$;
-- Each table copied column for column, the named columns given by the expression beside them.
CREATE FUNCTION pg_temp.copied(tab text, alias text, given jsonb) RETURNS text LANGUAGE sql AS $f$
  SELECT string_agg(coalesce(given ->> column_name, alias || '.' || quote_ident(column_name)), ', '
                    ORDER BY ordinal_position)
    FROM information_schema.columns WHERE table_schema = 'public' AND table_name = tab
$f$;
-- An order's copy k years back, its id made as the orders' default makes them: its time first.
CREATE FUNCTION pg_temp.copy_id(id uuid, created_at timestamptz, k int) RETURNS uuid LANGUAGE sql AS $f$
  SELECT uuid_at(created_at - k * interval '1 year', md5(id::text || k)::uuid)
$f$;
DO $$ BEGIN
  EXECUTE format('INSERT INTO orders SELECT %s FROM years y, orders o WHERE o.order_no ~ ''^B-[0-9]+$'' ORDER BY y.k, o.created_at',
    pg_temp.copied('orders', 'o', jsonb_build_object(
      'id', 'pg_temp.copy_id(o.id, o.created_at, y.k)', 'order_no', 'o.order_no || ''-'' || y.k',
      'status', 'CASE WHEN o.status IN (''completed'', ''paid'', ''cancelled'', ''refunded'') THEN o.status ELSE ''completed'' END',
      'created_at', 'o.created_at - y.k * interval ''1 year''', 'opened_at', 'o.opened_at - y.k * interval ''1 year''',
      'updated_at', 'o.updated_at - y.k * interval ''1 year''')));
  EXECUTE format('INSERT INTO order_items SELECT %s FROM years y, order_items oi JOIN orders o ON o.id = oi.order_id WHERE o.order_no ~ ''^B-[0-9]+$'' ORDER BY y.k, oi.created_at',
    pg_temp.copied('order_items', 'oi', jsonb_build_object(
      'id', 'gen_random_uuid()', 'order_id', 'pg_temp.copy_id(o.id, o.created_at, y.k)',
      'created_at', 'oi.created_at - y.k * interval ''1 year''')));
  EXECUTE format('INSERT INTO kitchen_tickets SELECT %s FROM years y, kitchen_tickets t JOIN orders o ON o.id = t.order_id WHERE o.order_no ~ ''^B-[0-9]+$'' ORDER BY y.k, t.created_at',
    pg_temp.copied('kitchen_tickets', 't', jsonb_build_object(
      'id', 'gen_random_uuid()', 'order_id', 'pg_temp.copy_id(o.id, o.created_at, y.k)', 'status', '''completed''',
      'fired_at', 't.fired_at - y.k * interval ''1 year''', 'created_at', 't.created_at - y.k * interval ''1 year''')));
  EXECUTE format('INSERT INTO stock_movements SELECT %s FROM years y, stock_movements m ORDER BY y.k DESC, m.id',
    pg_temp.copied('stock_movements', 'm', jsonb_build_object(
      'id', 'nextval(''stock_movements_id_seq'')', 'created_at', 'm.created_at - y.k * interval ''1 year''')));
END $$;
DO $$ DECLARE r record; BEGIN
  FOR r IN SELECT indexdef FROM later LOOP EXECUTE r.indexdef; END LOOP;
END $$;
-- Nor did the triggers that keep the products' sales figures: those are counted again.
TRUNCATE product_sales;
INSERT INTO product_sales (product_id, quantity, line_total, lines)
SELECT i.product_id, sum(i.quantity), sum(i.line_total), count(*)
  FROM order_items i JOIN orders o ON o.id = i.order_id WHERE sales_counted(o.status) GROUP BY i.product_id;
-- And the kept counts of orders and stock movements, where the schema keeps them.
DO $$ BEGIN
  IF to_regproc('recount_history') IS NOT NULL THEN PERFORM recount_history(); END IF;
END $$;
VACUUM ANALYZE;
SQL
  built "growth_$GROWTH"
  echo "grown to $GROWTH years in $(( $(date +%s) - started )) s"
fi

month_from=$(date -u -d '30 days ago' +%F)
today=$(date -u +%F)
names=(kitchen dashboard manager search_name search_number menu order_view orders movements)
for size in 1 "$GROWTH"; do
  use_db "growth_$size"
  sizes "$size year(s)"
  # The menu as the handhelds load it (every product with its sales figures), and the newest order.
  paths=("/api/v1/kitchen/tickets" "/api/v1/dashboard?from=$month_from&to=$today" "/api/v1/manager?from=$month_from&to=$today"
    "/api/v1/orders?q=Guest%204321&per_page=25" "/api/v1/orders?q=B-19999&per_page=25" "/api/v1/products?per_page=200"
    "/api/v1/orders/$(q "SELECT id FROM orders ORDER BY created_at DESC, id LIMIT 1")"
    "/api/v1/orders?per_page=25" "/api/v1/inventory/movements?per_page=25")
  for i in "${!names[@]}"; do measure "$size" "${names[$i]}" "${paths[$i]}"; done
done

python3 - "$RESULTS" "$GROWTH" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    size, name, h50, h99, s50, s99 = line.split()
    rows[(size, name)] = tuple(map(float, (h50, h99, s50, s99)))
big = sys.argv[2]
def cols(r):
    return f"{r[0]:8.2f} {r[1]:8.2f} {r[2]:8.2f} {r[2] / r[0]:5.2f}x"
print("p50, p99 and pgbench's p50 in ms; vs SQL = pgbench p50 / route p50; growth = route p50 against the smaller")
a, b = rows[("0", "kitchen_none")], rows[("0", "kitchen_100k")]
print(f"{'kitchen':<14} {'none p50':>8} {'p99':>8} {'SQL':>8} {'vs SQL':>6} | {'100k p50':>8} {'p99':>8} {'SQL':>8} {'vs SQL':>6} | growth")
print(f"{'':<14} {cols(a)} | {cols(b)} | {b[0] / a[0]:5.2f}x")
print(f"{'read':<14} {'1y p50':>8} {'p99':>8} {'SQL':>8} {'vs SQL':>6} | {big + 'y p50':>8} {'p99':>8} {'SQL':>8} {'vs SQL':>6} | growth")
for name in ("kitchen", "dashboard", "manager", "search_name", "search_number", "menu", "order_view", "orders",
             "movements"):
    a, b = rows[("1", name)], rows[(big, name)]
    print(f"{name:<14} {cols(a)} | {cols(b)} | {b[0] / a[0]:5.2f}x")
PY
