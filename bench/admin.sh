#!/usr/bin/env bash
# On a year of data (bench/year.sql: 200,000 orders): backup and restore through the API beside pg_dump and
# pg_restore run by hand; search at 8 and 32 clients typing beside pgbench running its six queries; the
# insights beside pgbench running their eight queries. Figures are medians of RUNS (backups) or p50/p99.
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
RUNS=${RUNS:-3}
pg_bin=$(pg_tools_bin)
[ -n "$pg_bin" ] || die "no pg_dump/pg_restore build (scripts/build-pg-tools)"
export PATH="$pg_bin:$PATH"
bench_pg_start
trap bench_cleanup EXIT
mkdir -p "$BENCH_TMP/backups"
bench_server_start MRV_BACKUP_DIR="$BENCH_TMP/backups"
echo "cores: $(nproc); $(pg_dump --version)"
started=$SECONDS
psql "$DB_URL" -q -f "$BENCH_DIR/year.sql" >/dev/null
echo "data: $(psql "$DB_URL" -Atc "SELECT count(*) FROM orders") orders, $(psql "$DB_URL" -Atc "SELECT count(*) FROM order_items") items, database $(psql "$DB_URL" -Atc "SELECT pg_size_pretty(pg_database_size(current_database()))") (made in $((SECONDS - started)) s)"

login=$(curl -fs -i -H 'Content-Type: application/json' -d '{"username":"admin","password":"bench-owner-pass"}' "$BASE/api/v1/auth/login")
token=$(printf '%s' "$login" | sed -n 's/^[Ss]et-[Cc]ookie: mrv_session=\([0-9a-f]*\);.*/\1/p')
csrf=$(printf '%s' "$login" | sed -n 's/^[Ss]et-[Cc]ookie: mrv_csrf=\([^;]*\);.*/\1/p')
[ -n "$token" ] && [ -n "$csrf" ] || die "sign-in failed"
cookie="mrv_session=$token; mrv_csrf=$csrf"
post() {
  local body=${2-'{}'}
  curl -s -o "$BENCH_TMP/out" -w '%{http_code} %{time_total}' -H "Cookie: $cookie" -H "X-CSRF-Token: $csrf" \
    -H 'Content-Type: application/json' -d "$body" "$BASE/api/v1$1"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN {printf "%.3f\n", b - a}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
# The URL as the tools get it: no password (PGPASSWORD is set).
tool_url="postgres://$PGUSER@$PGHOST:$PGPORT/$PGDATABASE?sslmode=disable"

echo "== backup ($RUNS runs each)"
: >"$BENCH_TMP/api_dump" ; : >"$BENCH_TMP/hand_dump"
first_id=""
for i in $(seq 1 "$RUNS"); do
  read -r code t <<<"$(post /backups)"
  [ "$code" = 201 ] || die "POST /backups answered $code: $(cat "$BENCH_TMP/out")"
  [ -n "$first_id" ] || first_id=$(sed -n 's/.*"id":"\([^"]*\)".*/\1/p' "$BENCH_TMP/out")
  size_api=$(sed -n 's/.*"size_bytes":\([0-9]*\).*/\1/p' "$BENCH_TMP/out")
  echo "$t" >>"$BENCH_TMP/api_dump"
  s=$(now)
  pg_dump -Fc -f "$BENCH_TMP/hand-$i.dump" "$tool_url"
  since "$s" >>"$BENCH_TMP/hand_dump"
done
api=$(median <"$BENCH_TMP/api_dump"); hand=$(median <"$BENCH_TMP/hand_dump")
printf '  POST /backups %.2f s (%s bytes)   pg_dump by hand %.2f s (%s bytes)   ratio %.2f\n' \
  "$api" "$size_api" "$hand" "$(stat -c %s "$BENCH_TMP/hand-1.dump")" "$(ratio "$api" "$hand")"

echo "== restore ($RUNS runs each)"
: >"$BENCH_TMP/api_restore" ; : >"$BENCH_TMP/hand_restore"
for i in $(seq 1 "$RUNS"); do
  read -r code t <<<"$(post "/backups/$first_id/restore" '')"
  [ "$code" = 204 ] || die "restore answered $code: $(cat "$BENCH_TMP/out")"
  echo "$t" >>"$BENCH_TMP/api_restore"
  # Restorable again: the put-back rows keep it "restored".
  psql "$DB_URL" -qc "UPDATE backups SET status = 'completed' WHERE id = '$first_id'"
  s=$(now)
  pg_restore -c --single-transaction -d "$tool_url" "$BENCH_TMP/hand-1.dump"
  since "$s" >>"$BENCH_TMP/hand_restore"
done
api=$(median <"$BENCH_TMP/api_restore"); hand=$(median <"$BENCH_TMP/hand_restore")
printf '  POST /backups/{id}/restore %.2f s   pg_restore by hand %.2f s   ratio %.2f\n' "$api" "$hand" "$(ratio "$api" "$hand")"

# pgbench's per-transaction log as "p50 p99" in ms.
pgbench_pcts() {
  cat "$BENCH_TMP"/pgb.* | awk '{print $3 / 1000}' | sort -n | awk '{a[NR] = $1} END {
    i50 = int(NR * 0.5); if (i50 < 1) i50 = 1
    i99 = int(NR * 0.99); if (i99 < 1) i99 = 1
    printf "p50 %.2f ms  p99 %.2f ms  (%d transactions)", a[i50], a[i99], NR }'
  rm -f "$BENCH_TMP"/pgb.*
}
# Requests that wrk leaves unanswered at its end still run on the server: let them finish first.
settle() { sleep "${SETTLE:-6}"; }

echo "== search, clients typing (prefixes of names, numbers and phones)"
prefixes=(gr gri gril grill sa sal salm salmo li lin lina b0 b00 b001 b0012 55 555 555-0 555-01 ba bas basi t1 su sup supp)
{
  echo 'local q = {'; for p in "${prefixes[@]}"; do echo "\"$p\","; done; echo '}'
  cat <<LUA
local i = 0
request = function()
  i = i + 1
  return wrk.format("GET", "/api/v1/search?q=" .. q[(i % #q) + 1], {["Cookie"] = "$cookie"})
end
LUA
} >"$BENCH_TMP/search.lua"
scripts=()
for p in "${prefixes[@]}"; do
  f="$BENCH_TMP/search-$p.sql"
  sed "s/\\\$PATTERN/%$p%/g" >"$f" <<'SQL'
SELECT id::text, order_no, COALESCE(customer_name, 'walk-in'), '/orders/' || id::text FROM orders WHERE order_no ILIKE '$PATTERN' OR customer_name ILIKE '$PATTERN' ORDER BY created_at DESC LIMIT 6;
SELECT id::text, name, '$' || price::text || ' · ' || COALESCE(sku, ''), '/products/' || id::text || '/edit' FROM products WHERE name ILIKE '$PATTERN' OR sku ILIKE '$PATTERN' OR barcode ILIKE '$PATTERN' LIMIT 6;
SELECT id::text, name, COALESCE(phone, ''), '/customers/' || id::text FROM customers WHERE name ILIKE '$PATTERN' OR phone ILIKE '$PATTERN' OR email ILIKE '$PATTERN' LIMIT 6;
SELECT id::text, name, COALESCE(category, ''), '/suppliers/' || id::text FROM suppliers WHERE name ILIKE '$PATTERN' OR contact_name ILIKE '$PATTERN' LIMIT 6;
SELECT id::text, name, COALESCE(sku, ''), '/inventory/ingredients/' || id::text FROM ingredients WHERE name ILIKE '$PATTERN' OR sku ILIKE '$PATTERN' LIMIT 6;
SELECT id::text, name, status || ' (' || capacity || ' seats)', '/restaurant/table-map' FROM tables WHERE name ILIKE '$PATTERN' LIMIT 6;
SQL
  scripts+=(-f "$f")
done
for c in 8 32; do
  t=$(( c < 8 ? c : 8 ))
  echo "-- $c clients"
  echo -n "  GET /api/v1/search  "; wrk -t"$t" -c"$c" -d"$DURATION" --latency -s "$BENCH_TMP/search.lua" "$BASE" | wrk_summary
  settle
  echo -n "  pgbench, the six queries per transaction: "
  (cd "$BENCH_TMP" && pgbench -n -M prepared "${scripts[@]}" -c "$c" -j "$t" -T "${DURATION%s}" -l --log-prefix=pgb >"$BENCH_TMP/pgbench.out" 2>&1) \
    || { cat "$BENCH_TMP/pgbench.out" >&2; die "pgbench failed"; }
  echo "$(pgbench_rps <"$BENCH_TMP/pgbench.out") tps  $(pgbench_pcts)"
done

echo "== insights over the whole year"
from=2024-01-01; to=2024-12-31
cur=$(psql "$DB_URL" -Atc "SELECT COALESCE(sum(total), 0)::text FROM orders WHERE status NOT IN ('cancelled', 'refunded') AND created_at >= '$from'::date AND created_at < '$to'::date + 1")
cat >"$BENCH_TMP/insights.sql" <<SQL
SELECT COALESCE(sum(total), 0)::text FROM orders WHERE status NOT IN ('cancelled', 'refunded') AND created_at >= '$from'::date AND created_at < '$to'::date + 1;
WITH prev AS (SELECT COALESCE(sum(total), 0) AS s FROM orders WHERE status NOT IN ('cancelled', 'refunded') AND created_at < '$from'::date AND created_at >= '$from'::date - ('$to'::date - '$from'::date)), g AS (SELECT CASE WHEN s > 0 THEN ($cur::numeric - s) / s * 100 ELSE 0 END AS growth FROM prev) SELECT round(abs(growth), 1)::text, growth >= 0 FROM g;
SELECT oi.name, sum(oi.quantity)::text FROM order_items oi JOIN orders o ON o.id = oi.order_id WHERE o.status NOT IN ('cancelled', 'refunded') AND o.created_at >= '$from'::date AND o.created_at < '$to'::date + 1 GROUP BY oi.name ORDER BY sum(oi.quantity) DESC LIMIT 1;
SELECT i.name, b.on_hand::text FROM inventory_balances b JOIN ingredients i ON i.id = b.ingredient_id WHERE b.on_hand <= i.reorder_point ORDER BY b.on_hand LIMIT 1;
SELECT to_char(created_at, 'HH24') || ':00' FROM orders WHERE status <> 'cancelled' GROUP BY 1 ORDER BY count(*) DESC LIMIT 1;
WITH t AS (SELECT COALESCE(sum(oi.quantity * p.cost), 0) AS cost, COALESCE(sum(oi.line_total), 0) AS sales FROM order_items oi JOIN orders o ON o.id = oi.order_id JOIN products p ON p.id = oi.product_id WHERE o.status <> 'cancelled' AND o.created_at >= '$from'::date AND o.created_at < '$to'::date + 1), pct AS (SELECT CASE WHEN sales = 0 THEN 0 ELSE cost / sales * 100 END AS v FROM t) SELECT round(v, 1)::text, v > 35 FROM pct;
WITH m AS (SELECT COALESCE(avg(EXTRACT(EPOCH FROM (delivered_at - picked_up_at)) / 60), 0) AS v FROM delivery_assignments WHERE delivered_at IS NOT NULL AND delivered_at >= '$from'::date AND picked_up_at IS NOT NULL) SELECT v::float8, v > 45 FROM m;
SELECT oi.name FROM order_items oi JOIN orders o ON o.id = oi.order_id WHERE o.created_at >= '$from'::date AND o.created_at < '$to'::date + 1 GROUP BY oi.name ORDER BY sum(oi.quantity) LIMIT 1;
SQL
cat >"$BENCH_TMP/insights.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"from":"$from","to":"$to","limit":10}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Cookie"] = "$cookie"
wrk.headers["X-CSRF-Token"] = "$csrf"
LUA
post /ai/insights "{\"from\":\"$from\",\"to\":\"$to\",\"limit\":10}" >/dev/null
echo "  answer: $(cat "$BENCH_TMP/out" | head -c 300)..."
for c in 1 8; do
  echo "-- $c clients"
  echo -n "  POST /api/v1/ai/insights  "; wrk -t"$c" -c"$c" -d"$DURATION" --latency -s "$BENCH_TMP/insights.lua" "$BASE/api/v1/ai/insights" | wrk_summary
  settle
  echo "  ai_jobs so far: $(psql "$DB_URL" -Atc "SELECT count(*) FROM ai_jobs"), past the 4000 ms deadline: $(psql "$DB_URL" -Atc "SELECT count(*) FROM ai_jobs WHERE latency_ms >= 4000"), median latency $(psql "$DB_URL" -Atc "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY latency_ms) FROM ai_jobs") ms"
  echo -n "  pgbench, the eight queries per transaction: "
  (cd "$BENCH_TMP" && pgbench -n -M prepared -f "$BENCH_TMP/insights.sql" -c "$c" -j "$c" -T "${DURATION%s}" -l --log-prefix=pgb >"$BENCH_TMP/pgbench.out" 2>&1) \
    || { cat "$BENCH_TMP/pgbench.out" >&2; die "pgbench failed"; }
  echo "$(pgbench_rps <"$BENCH_TMP/pgbench.out") tps  $(pgbench_pcts)"
done
