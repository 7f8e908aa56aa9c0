#!/usr/bin/env bash
# The four reports (JSON and CSV), the overview and the manager view over one year of trading
# (bench/year-of-data.sql), for the whole year (the report pages' default) and for the last month, at 1
# and 8 concurrent clients; each beside pgbench running the same statements with the window's dates
# written in (simple protocol) on the same database, and the server's peak memory. Run by hand: bench/reports.sh (DURATION=10s by default).
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
CLIENTS=${CLIENTS:-1 8}
bench_start
echo "cores: $(nproc)"
cmake --build "$BUILD_DIR" --target bench_reports_sql >/dev/null

started=$(date +%s)
psql "$DB_URL" -q -v ON_ERROR_STOP=1 -f "$BENCH_DIR/year-of-data.sql" >/dev/null
echo "year of data loaded in $(( $(date +%s) - started )) s:" \
  "$(psql "$DB_URL" -Atc "SELECT (SELECT count(*) FROM orders) || ' orders, ' || (SELECT count(*) FROM order_items) || ' items, ' ||
      (SELECT count(*) FROM payments) || ' payments, ' || (SELECT count(*) FROM stock_movements) || ' movements, ' ||
      (SELECT count(*) FROM waste_logs) || ' waste logs, ' || (SELECT count(*) FROM purchase_orders) || ' POs, ' ||
      (SELECT count(*) FROM shifts) || ' shifts, ' || pg_size_pretty(pg_database_size(current_database()))")"
bench_sign_in

# The windows as the pages send them: calendar dates in UTC.
year_from=$(date -u -d '365 days ago' +%F)
month_from=$(date -u -d '30 days ago' +%F)
today=$(date -u +%F)

for ep in sales purchases inventory employees dashboard manager; do
  "$BUILD_DIR/bench_reports_sql" "$ep" > "$BENCH_TMP/$ep.sql"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
# pgbench's rate with p50 and p99 from its per-transaction log, as "tx/s p50 p99". The simple protocol
# with the window written into each statement: every run is planned for its own values.
pgbench_run() {
  local file=$1 c=$2 from=$3 dir
  dir=$(mktemp -d "$BENCH_TMP/pgb.XXXX")
  (cd "$dir" && pgbench -n -M simple -f "$file" -D from="'$from'" -D to="'$today'" -c "$c" -j "$c" -T "${DURATION%s}" -l 2>&1) |
    pgbench_rps | tr -d '\n' > "$dir/rps"
  cat "$dir"/pgbench_log.* | awk '{print $3}' | sort -n | awk -v rps="$(cat "$dir/rps")" '
    {v[NR] = $1} END {printf "%.1f %.2f %.2f\n", rps, v[int(NR * 0.5) + 1] / 1000, v[int(NR * 0.99) + 1] / 1000}'
}
# wrk as "req/s p50 p99" (ms); any answer but 200 fails the run.
http_run() {
  local path=$1 c=$2 out
  curl -fs -o /dev/null -H "Cookie: mrv_session=$TOKEN" "$BASE$path" || die "GET $path failed"
  out=$(wrk -t"$c" -c"$c" -d"$DURATION" --timeout 60s --latency -H "Cookie: mrv_session=$TOKEN" "$BASE$path")
  if printf '%s' "$out" | grep -q 'Non-2xx'; then die "GET $path answered errors"; fi
  printf '%s\n' "$out" | wrk_summary | awk '{printf "%.1f %.2f %.2f\n", $1, $4, $7}'
}

printf '%-44s %4s | %9s %9s %9s | %9s %9s %9s | %6s %6s\n' endpoint c 'HTTP/s' 'p50 ms' 'p99 ms' 'SQL tx/s' 'p50 ms' \
  'p99 ms' 'rate' 'p50x'
for window in year month; do
  from=$year_from; [ "$window" = month ] && from=$month_from
  for c in $CLIENTS; do
    for target in sales sales.csv purchases purchases.csv inventory inventory.csv employees employees.csv dashboard manager; do
      ep=${target%.csv}
      case $ep in
        sales) path=/api/v1/reports/sales ;;
        purchases) path=/api/v1/reports/purchases ;;
        inventory) path=/api/v1/reports/inventory-waste ;;
        employees) path=/api/v1/reports/employee-performance ;;
        *) path=/api/v1/$ep ;;
      esac
      path="$path?from=$from&to=$today"
      [ "$target" != "$ep" ] && path="$path&format=csv"
      read -r h_rps h_p50 h_p99 <<<"$(http_run "$path" "$c")"
      read -r s_rps s_p50 s_p99 <<<"$(pgbench_run "$BENCH_TMP/$ep.sql" "$c" "$from")"
      printf '%-44s %4s | %9s %9s %9s | %9s %9s %9s | %6s %6s\n' "$window ${path%%\?*}${target#"$ep"}" "$c" \
        "$h_rps" "$h_p50" "$h_p99" "$s_rps" "$s_p50" "$s_p99" "$(ratio "$h_rps" "$s_rps")" "$(ratio "$h_p50" "$s_p50")"
    done
  done
done
echo "server peak memory: $(( $(peak_kib) / 1024 )) MiB (now $(( $(rss_kib) / 1024 )) MiB)"
