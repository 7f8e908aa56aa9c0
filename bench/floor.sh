#!/usr/bin/env bash
# The table board and bookings under load, beside pgbench running the same statements:
#  - GET /api/v1/restaurant/tables over 3 floors × 60 tables, half with an open order, at 1, 8 and 32
#    terminals; pgbench runs the joined read with one open-order query per table (the plain reading)
#    and the joined read with the one batched open-order query the server runs;
#  - POST /api/v1/reservations spread over 50 tables, then 32 terminals all asking for one table and
#    slot (every answer after the first is the 409), with pgbench running a booking's transaction;
#  - the server's memory after the runs.
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
secs=${DURATION%s}
bench_start
echo "cores: $(nproc)"
echo "server RSS idle: $(rss_kib) KiB"

login=$(curl -fs -i -H 'Content-Type: application/json' -d '{"username":"admin","password":"bench-owner-pass"}' "$BASE/api/v1/auth/login")
token=$(printf '%s' "$login" | sed -n 's/^[Ss]et-[Cc]ookie: mrv_session=\([0-9a-f]*\);.*/\1/p')
csrf=$(printf '%s' "$login" | sed -n 's/^[Ss]et-[Cc]ookie: mrv_csrf=\([^;]*\);.*/\1/p')
[ -n "$token" ] && [ -n "$csrf" ] || die "sign-in failed"

# 3 floors of 60 tables; every other table has an open order, and every table two closed ones.
psql "$DB_URL" -q <<'SQL' >/dev/null
INSERT INTO floors (branch_id, name, sort_order) SELECT b.id, 'Floor ' || f, f FROM branches b, generate_series(1, 3) f;
INSERT INTO sections (floor_id, name) SELECT id, 'Hall of ' || name FROM floors;
INSERT INTO tables (section_id, name, capacity, pos_x, pos_y)
SELECT s.id, s.name || ' T' || lpad(n::text, 2, '0'), 2 + n % 6, (n % 10) * 80, (n / 10) * 80
  FROM sections s, generate_series(1, 60) n;
INSERT INTO orders (branch_id, order_no, dining_option, status, table_id, total, guest_count, server_id, created_at, closed_at)
SELECT (SELECT id FROM branches LIMIT 1), 'B-' || t.id || '-' || k, 'dine_in', CASE WHEN k = 0 THEN 'open' ELSE 'paid' END,
       t.id, 40 + k, 2, (SELECT id FROM users WHERE username = 'admin'), now() - make_interval(hours => k),
       CASE WHEN k = 0 THEN NULL ELSE now() - make_interval(hours => k) END
  FROM (SELECT id, row_number() OVER (ORDER BY id) AS i FROM tables) t, generate_series(0, 2) k
 WHERE k > 0 OR t.i % 2 = 0;
CREATE TABLE bench_ids AS SELECT row_number() OVER (ORDER BY id) - 1 AS n, id FROM tables;
ANALYZE;
SQL
echo "tables: $(psql "$DB_URL" -Atc 'SELECT count(*) FROM tables'), open orders: $(psql "$DB_URL" -Atc 'SELECT count(*) FROM orders WHERE closed_at IS NULL')"

ids=$(psql "$DB_URL" -Atc "SELECT string_agg(id::text, ',' ORDER BY id) FROM tables")
joined="SELECT t.id, t.section_id, s.name AS section_name, f.name AS floor_name, t.name, t.capacity, t.shape, t.status, t.pos_x, t.pos_y, t.width, t.height, t.rotation, t.allow_add_items, t.allow_split_bill, t.allow_hold, t.allow_transfer, t.color, t.version FROM tables t JOIN sections s ON s.id = t.section_id JOIN floors f ON f.id = s.floor_id ORDER BY t.name;"
{
  echo "$joined"
  for id in ${ids//,/ }; do
    echo "SELECT o.id::text, o.order_no, o.status, o.total::text, o.guest_count, u.display_name, o.opened_at::text FROM orders o LEFT JOIN users u ON u.id = o.server_id WHERE o.table_id = '$id' AND o.closed_at IS NULL AND o.status NOT IN ('cancelled', 'refunded') ORDER BY o.created_at DESC LIMIT 1;"
  done
} > "$BENCH_TMP/per-table.sql"
{
  echo "$joined"
  echo "SELECT DISTINCT ON (o.table_id) o.table_id::text AS table_id, o.id::text AS id, o.order_no, o.status AS order_status, o.total::text AS total, o.guest_count, u.display_name AS server_name, o.opened_at::text AS opened_at FROM orders o LEFT JOIN users u ON u.id = o.server_id WHERE o.table_id = ANY('{$ids}'::uuid[]) AND o.closed_at IS NULL AND o.status NOT IN ('cancelled', 'refunded') ORDER BY o.table_id, o.created_at DESC;"
} > "$BENCH_TMP/batched.sql"

# pgbench's per-transaction log as "tps p50 p99" (milliseconds).
pgbench_lat() {
  local script=$1 c=$2 t=$3 prefix="$BENCH_TMP/pgb-$RANDOM"
  pgbench -n -M prepared -f "$script" -c "$c" -j "$t" -T "$secs" -l --log-prefix="$prefix" > "$prefix.out" 2>&1 \
    || { cat "$prefix.out" >&2; die "pgbench failed"; }
  local tps
  tps=$(pgbench_rps < "$prefix.out")
  cat "$prefix".[0-9]* | awk '{print $3}' | sort -n | awk -v tps="$tps" '
    {v[NR]=$1} END {printf "%.0f tx/s  p50 %.2f ms  p99 %.2f ms\n", tps, v[int(NR*0.5)]/1000, v[int(NR*0.99)]/1000}'
  rm -f "$prefix".*
}

echo "== GET /api/v1/restaurant/tables (180 tables, 90 open orders)"
for c in 1 8 32; do
  t=$(( c < 8 ? c : 8 ))
  echo "-- $c terminals"
  echo -n "  server                          "
  wrk -t"$t" -c"$c" -d"$DURATION" --latency -H "Cookie: mrv_session=$token" "$BASE/api/v1/restaurant/tables" | wrk_summary
  echo -n "  pgbench joined + 180 per table  "; pgbench_lat "$BENCH_TMP/per-table.sql" "$c" "$t"
  echo -n "  pgbench joined + 1 batched      "; pgbench_lat "$BENCH_TMP/batched.sql" "$c" "$t"
done

# Bookings: each wrk thread walks its own slots (3 hours apart) over the 50 tables, so none collide.
tables50=$(psql "$DB_URL" -Atc "SELECT string_agg('\"' || id || '\"', ',') FROM (SELECT id FROM bench_ids WHERE n < 50) x")
cat > "$BENCH_TMP/spread.lua" <<LUA
local tables = {$tables50}
local threads = 0
function setup(thread) thread:set("tid", threads); threads = threads + 1 end
function init(args) n = 0 end
function request()
  n = n + 1
  local slot = n * 16 + tid
  local tbl = tables[(slot % #tables) + 1]
  local at = os.date("!%Y-%m-%dT%H:%M:%SZ", 2208988800 + math.floor(slot / #tables) * 10800)
  local body = '{"guest_name":"Bench","party_size":2,"table_id":"' .. tbl .. '","start_at":"' .. at .. '"}'
  return wrk.format("POST", "/api/v1/reservations", nil, body)
end
LUA
contended=$(psql "$DB_URL" -Atc "SELECT id FROM bench_ids WHERE n = 60")
cat > "$BENCH_TMP/contended.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"guest_name":"Bench","party_size":2,"table_id":"$contended","start_at":"2041-06-01T19:00:00Z"}'
LUA
hdr=(-H "Cookie: mrv_session=$token; mrv_csrf=$csrf" -H "X-CSRF-Token: $csrf" -H "Content-Type: application/json")
echo "== POST /api/v1/reservations"
echo -n "  50 tables, 8 terminals        "
wrk -t8 -c8 -d"$DURATION" --latency -s "$BENCH_TMP/spread.lua" "${hdr[@]}" "$BASE" | tee "$BENCH_TMP/spread.out" | wrk_summary
grep -h "Non-2xx" "$BENCH_TMP/spread.out" | sed 's/^/    /' || true
echo "    stored: $(psql "$DB_URL" -Atc "SELECT count(*) FROM reservations WHERE table_id IN (SELECT id FROM bench_ids WHERE n < 50)")"
echo -n "  one table and slot, 32 terms  "
wrk -t8 -c32 -d"$DURATION" --latency -s "$BENCH_TMP/contended.lua" "${hdr[@]}" "$BASE/api/v1/reservations" | tee "$BENCH_TMP/contended.out" | wrk_summary
grep -h "Non-2xx\|Requests/sec" "$BENCH_TMP/contended.out" | sed 's/^/    /'
echo "    stored on the contended table: $(psql "$DB_URL" -Atc "SELECT count(*) FROM reservations WHERE table_id = '$contended'")"

# A booking's statements as the server runs them: settings, lock, buffered overlap test, insert,
# event, audit row, then the read back.
cat > "$BENCH_TMP/booking.sql" <<'SQL'
\set tbl random(0, 49)
\set slot random(0, 2000000000)
SELECT value::text FROM settings WHERE key = 'reservation_settings' LIMIT 1;
BEGIN;
SELECT pg_advisory_xact_lock(hashtext('resv:' || (SELECT id FROM bench_ids WHERE n = :tbl)::text));
SELECT 1 FROM reservations WHERE table_id = (SELECT id FROM bench_ids WHERE n = :tbl) AND status IN ('pending', 'confirmed', 'arrived', 'seated') AND start_at < '2050-01-01'::timestamptz + make_interval(mins => 90 + 15) + :slot * interval '1 second' AND end_at > '2050-01-01'::timestamptz - make_interval(mins => 15) + :slot * interval '1 second' LIMIT 1;
INSERT INTO reservations (branch_id, guest_name, party_size, table_id, start_at, end_at, status, source, created_by)
SELECT (SELECT id FROM branches ORDER BY created_at, id LIMIT 1), 'Bench', 2, id, '2050-01-01'::timestamptz + :slot * interval '1 second', '2050-01-01'::timestamptz + interval '90 minutes' + :slot * interval '1 second', 'pending', '', NULL
  FROM bench_ids b WHERE n = :tbl AND NOT EXISTS (SELECT 1 FROM reservations r WHERE r.table_id = b.id AND r.status IN ('pending', 'confirmed', 'arrived', 'seated') AND tstzrange(r.start_at, r.end_at) && tstzrange('2050-01-01'::timestamptz + :slot * interval '1 second' - interval '15 minutes', '2050-01-01'::timestamptz + interval '105 minutes' + :slot * interval '1 second'));
INSERT INTO outbox_events (topic, aggregate_id, payload) VALUES ('reservation.created', 'bench', '{"reservation_id":"bench"}');
INSERT INTO audit_log (action, entity_type, after, ip) VALUES ('reservation.create', 'reservation', '{"guest":"Bench"}', '');
COMMIT;
SELECT r.id, r.guest_name, t.name FROM reservations r LEFT JOIN tables t ON t.id = r.table_id WHERE r.table_id = (SELECT id FROM bench_ids WHERE n = :tbl) LIMIT 1;
SQL
echo -n "  pgbench booking transaction, 8 clients  "; pgbench_lat "$BENCH_TMP/booking.sql" 8 8
echo "server RSS after the runs: $(rss_kib) KiB, peak $(peak_kib) KiB"
