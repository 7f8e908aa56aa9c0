#!/usr/bin/env bash
# How three reads grow with the restaurant's history: the kitchen's ticket list (200 open tickets, and a
# completed ticket for every order of the past), the one-month dashboard and the order search by `q`
# (a customer's name and an order number). First over one year of trading (bench/year-of-data.sql),
# then over GROWTH years: the year copied into each earlier year, closed. Each read runs at one
# connection beside pgbench running the statements it runs (read from the statement log, the values
# written in, simple protocol); the ratio of the two sizes is printed at the end.
#   DURATION=5 GROWTH=10 bench/growth.sh
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-5}
GROWTH=${GROWTH:-10}
unset MRV_TEST_DATABASE_URL
bench_start
echo "cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg); $DURATION s per run;" \
  "fsync=$(q 'SHOW fsync') synchronous_commit=$(q 'SHOW synchronous_commit')"

started=$(date +%s)
psql "$DB_URL" -q -v ON_ERROR_STOP=1 -f "$BENCH_DIR/year-of-data.sql" >/dev/null
# Every order of the past had its ticket, completed with it; 200 are on the screens now.
psql "$DB_URL" -q -v ON_ERROR_STOP=1 <<'SQL'
INSERT INTO kitchen_tickets (branch_id, order_id, station_id, status, fired_at, created_at)
SELECT o.branch_id, o.id, s.id, 'completed', o.created_at, o.created_at
  FROM orders o, kitchen_stations s
 WHERE s.name = 'Line' AND o.status IN ('completed', 'paid', 'refunded') AND o.created_at < now() - interval '1 day';
INSERT INTO kitchen_tickets (branch_id, order_id, station_id, status, fired_at, created_at)
SELECT o.branch_id, o.id, s.id, (ARRAY['new', 'preparing', 'ready'])[1 + n % 3], now() - n * interval '20 seconds',
       now() - n * interval '20 seconds'
  FROM (SELECT id, branch_id, row_number() OVER (ORDER BY created_at DESC) AS n FROM orders) o, kitchen_stations s
 WHERE s.name = 'Line' AND o.n <= 200;
ANALYZE;
SQL
echo "one year loaded in $(( $(date +%s) - started )) s"
bench_sign_in

month_from=$(date -u -d '30 days ago' +%F)
today=$(date -u +%F)
names=(kitchen dashboard search_name search_number)
paths=("/api/v1/kitchen/tickets" "/api/v1/dashboard?from=$month_from&to=$today"
  "/api/v1/orders?q=Guest%204321&per_page=25" "/api/v1/orders?q=B-19999&per_page=25")

RESULTS="$BENCH_TMP/growth.txt"
: > "$RESULTS"
# measure SIZE: each read under wrk, then pgbench of its statements; "SIZE NAME http_p50 http_p99 sql_p50
# sql_p99" lines into the results.
measure() {
  local size=$1 i name path out
  echo "$size: $(q "SELECT count(*) FROM orders") orders, $(q "SELECT count(*) FROM order_items") items," \
    "$(q "SELECT count(*) FROM kitchen_tickets") tickets; load $(cut -d' ' -f1-3 /proc/loadavg)"
  for i in "${!names[@]}"; do
    name=${names[$i]} path=${paths[$i]}
    bench_route_sql "$BENCH_TMP/$name.sql" -H "Cookie: mrv_session=$TOKEN" "$BASE$path"
    out=$(wrk -t1 -c1 -d"${DURATION}s" --latency -H "Cookie: mrv_session=$TOKEN" "$BASE$path")
    if printf '%s' "$out" | grep -q 'Non-2xx'; then die "GET $path answered errors"; fi
    read -r _ _ _ h50 _ _ h99 _ <<<"$(printf '%s\n' "$out" | wrk_summary)"
    rm -f "$BENCH_TMP"/pgb_log*
    (cd "$BENCH_TMP" && pgbench -n -M simple -f "$name.sql" -c 1 -j 1 -T "$DURATION" -l --log-prefix=pgb_log \
      >/dev/null 2>&1) || die "pgbench of $name failed"
    cat "$BENCH_TMP"/pgb_log* | awk '{print $3}' | sort -n | awk -v s="$size" -v n="$name" -v h50="$h50" -v h99="$h99" '
      {v[NR]=$1} END {printf "%s %s %s %s %.2f %.2f\n", s, n, h50, h99, v[int(NR*0.5)+1]/1000, v[int(NR*0.99)+1]/1000}' \
      >> "$RESULTS"
  done
}

measure 1

# The history grows backwards: each earlier year a copy of this one, every order closed, each ticket
# completed. Payments are not copied: none of the three reads looks at them.
started=$(date +%s)
for k in $(seq 1 $(( GROWTH - 1 ))); do
  psql "$DB_URL" -q -v ON_ERROR_STOP=1 -v k="$k" <<'SQL'
INSERT INTO orders
SELECT (json_populate_record(o, json_build_object(
          'id', md5(o.id::text || :k)::uuid, 'order_no', o.order_no || '-' || :k,
          'status', CASE WHEN o.status IN ('completed', 'paid', 'cancelled', 'refunded') THEN o.status ELSE 'completed' END,
          'created_at', o.created_at - :k * interval '1 year', 'opened_at', o.opened_at - :k * interval '1 year',
          'updated_at', o.updated_at - :k * interval '1 year'))).*
  FROM orders o WHERE o.order_no ~ '^B-[0-9]+$';
INSERT INTO order_items
SELECT (json_populate_record(oi, json_build_object(
          'id', gen_random_uuid(), 'order_id', md5(oi.order_id::text || :k)::uuid,
          'created_at', oi.created_at - :k * interval '1 year'))).*
  FROM order_items oi JOIN orders o ON o.id = oi.order_id WHERE o.order_no ~ '^B-[0-9]+$';
INSERT INTO kitchen_tickets
SELECT (json_populate_record(t, json_build_object(
          'id', gen_random_uuid(), 'order_id', md5(t.order_id::text || :k)::uuid, 'status', 'completed',
          'fired_at', t.fired_at - :k * interval '1 year', 'created_at', t.created_at - :k * interval '1 year'))).*
  FROM kitchen_tickets t JOIN orders o ON o.id = t.order_id WHERE o.order_no ~ '^B-[0-9]+$';
SQL
done
psql "$DB_URL" -qc "VACUUM ANALYZE" >/dev/null
echo "grown to $GROWTH years in $(( $(date +%s) - started )) s"

measure "$GROWTH"

python3 - "$RESULTS" "$GROWTH" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    size, name, h50, h99, s50, s99 = line.split()
    rows[(size, name)] = tuple(map(float, (h50, h99, s50, s99)))
big = sys.argv[2]
print(f"{'read':<16} {'1x p50':>8} {'p99':>8} {'SQL p50':>8} | {big + 'x p50':>8} {'p99':>8} {'SQL p50':>8} |"
      f" {'growth':>7} {'SQL growth':>10}   (ms)")
for name in ("kitchen", "dashboard", "search_name", "search_number"):
    a, b = rows[("1", name)], rows[(big, name)]
    print(f"{name:<16} {a[0]:8.2f} {a[1]:8.2f} {a[2]:8.2f} | {b[0]:8.2f} {b[1]:8.2f} {b[2]:8.2f} |"
          f" {b[0] / a[0]:6.2f}x {b[2] / a[2]:9.2f}x")
PY
