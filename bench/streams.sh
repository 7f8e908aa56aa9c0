#!/usr/bin/env bash
# The two long answers without paging, the delivery tasks (20,000 assignments) and a supplier's
# statement (100,000 ledger rows), read by 32 clients at once: the server's memory while they read
# (sampled every 100 ms) and a few seconds after, and each answer's rate at 1 and 32 clients beside
# pgbench running its statement. First the tasks while there are none: an answer of one piece, whose
# session check and statement are all the database sees, beside pgbench running those two. Needs a
# built server (MRV_BUILD_DIR, default build/). Pinned: the server on SERVER_CPUS, the database on
# PG_CPUS, and the load where the script runs:
#   SERVER_CPUS=6,7 PG_CPUS=0-3 taskset -c 8-15 bench/streams.sh
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
CLIENTS=${CLIENTS:-32}
bench_start
bench_sign_in
if [ -n "${PG_CPUS:-}" ]; then
  for pid in $(pgrep -f "postgres.*-p $PGPORT" || true); do taskset -a -pc "$PG_CPUS" "$pid" >/dev/null; done
fi
echo "cores: $(nproc), server on ${SERVER_CPUS:-any}, database on ${PG_CPUS:-any}, load on $(taskset -pc $$ | sed 's/.*: //')"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), build: $BUILD_DIR"
echo "fsync: $(q 'SHOW fsync')"
echo "server RSS idle: $(rss_kib) KiB"

branch="(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)"
echo "SELECT a.id, a.order_id, o.order_no, o.customer_name, a.address, a.contact_phone, a.eta::text AS eta, a.status, a.notes, a.issue_reason, a.driver_id, u.display_name AS driver_name, CASE WHEN o.paid_amount + 0.001 >= o.total THEN 'paid' WHEN o.paid_amount > 0 THEN 'partially_paid' ELSE 'unpaid' END AS payment_status, o.total::text AS amount, o.pickup_time::text AS pickup_time, o.status AS order_status FROM delivery_assignments a JOIN orders o ON o.id = a.order_id JOIN users u ON u.id = a.driver_id WHERE a.branch_id = $branch ORDER BY a.created_at DESC, a.id DESC;" > "$BENCH_TMP/tasks.sql"
tasks="$BASE/api/v1/delivery/tasks"

echo "== tasks, none yet"
{ bench_session_sql; cat "$BENCH_TMP/tasks.sql"; } > "$BENCH_TMP/empty.sql"
for c in 1 "$CLIENTS"; do
  t=$(( c < 8 ? c : 8 ))
  wrk -t"$t" -c"$c" -d"$DURATION" --latency -H "Cookie: mrv_session=$TOKEN" "$tasks" > "$BENCH_TMP/load.out"
  echo "  $c clients: server $(wrk_summary < "$BENCH_TMP/load.out")"
  echo "  $c clients: pgbench, the session check and the statement $(pgbench_latency empty.sql "$c" "$t")"
done

psql "$DB_URL" -q -v ON_ERROR_STOP=1 <<'SQL' >/dev/null
INSERT INTO users (branch_id, username, display_name, password_hash)
SELECT (SELECT id FROM branches ORDER BY created_at, id LIMIT 1), 'driver' || d, 'Driver ' || d, 'unused'
  FROM generate_series(1, 20) d;
INSERT INTO orders (branch_id, order_no, dining_option, status, customer_name, total, paid_amount, delivery_address)
SELECT (SELECT id FROM branches ORDER BY created_at, id LIMIT 1), 'DLV-' || i, 'delivery', 'out_for_delivery',
       'Guest ' || i, 20 + i % 30, CASE WHEN i % 3 = 0 THEN 20 + i % 30 ELSE 0 END, i || ' Creek Rd'
  FROM generate_series(1, 20000) i;
INSERT INTO delivery_assignments (branch_id, order_id, driver_id, status, address, contact_phone, eta, notes, created_by, created_at)
SELECT o.branch_id, o.id, (SELECT id FROM users WHERE username = 'driver' || (1 + n % 20)),
       (ARRAY['assigned','picked_up','out_for_delivery','delivered','failed_customer_unavailable','cancelled'])[1 + n % 6],
       o.delivery_address, '+971 50 ' || n, now() + make_interval(mins => (n % 90 - 30)::int),
       CASE WHEN n % 4 = 0 THEN 'Ring twice' END, (SELECT id FROM users WHERE username = 'admin'),
       now() - make_interval(secs => n::int)
  FROM (SELECT o.*, row_number() OVER (ORDER BY order_no) AS n FROM orders o) o;
SQL
bench_seed_statement
supplier=$(q "SELECT id FROM suppliers WHERE name = 'Bench Supplier'")
statement="$BASE/api/v1/purchases/statement?supplier_id=$supplier"
for u in "$tasks" "$statement"; do
  echo "${u#"$BASE"} answers $(curl -fs -H "Cookie: mrv_session=$TOKEN" "$u" | wc -c) bytes"
done

echo "SELECT e.created_at::text AS date, e.kind, COALESCE(e.reference_type, '') AS reference, e.amount::text AS amount, u.display_name AS created_by FROM supplier_ledger_entries e LEFT JOIN users u ON u.id = e.created_by WHERE e.supplier_id = '$supplier' AND e.created_at >= '2000-01-01'::date AND e.created_at < '2099-12-31'::date + 1 ORDER BY e.id;" > "$BENCH_TMP/statement.sql"

# The largest resident size seen while the command runs.
peak_while() {
  "$@" > "$BENCH_TMP/load.out" &
  local pid=$! peak=0 now
  while kill -0 "$pid" 2>/dev/null; do
    now=$(rss_kib)
    [ "$now" -gt "$peak" ] && peak=$now
    sleep 0.1
  done
  wait "$pid"
  echo "$peak"
}

for name in tasks statement; do
  url=$tasks
  [ "$name" = statement ] && url=$statement
  echo "== $name"
  for c in 1 "$CLIENTS"; do
    t=$(( c < 8 ? c : 8 ))
    peak=$(peak_while wrk -t"$t" -c"$c" -d"$DURATION" --latency -H "Cookie: mrv_session=$TOKEN" "$url")
    echo "  $c clients: server $(wrk_summary < "$BENCH_TMP/load.out"), RSS peak while reading $((peak / 1024)) MiB"
    echo "  $c clients: pgbench, its statement $(pgbench_latency "$name.sql" "$c" "$t")"
  done
  sleep 3
  echo "  RSS 3 s after: $(( $(rss_kib) / 1024 )) MiB"
done
