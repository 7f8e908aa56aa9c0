#!/usr/bin/env bash
# /healthz and /readyz under load, beside pgbench's rate for one trivial query, and the server's memory.
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
bench_start
echo "cores: $(nproc)"
echo "server RSS idle: $(rss_kib) KiB"
printf 'SELECT 1;\n' > "$BENCH_TMP/select1.sql"
for c in 1 16 64; do
  t=$(( c < 8 ? c : 8 ))
  echo "== $c connections"
  echo -n "  /healthz  "; wrk -t"$t" -c"$c" -d"$DURATION" --latency "$BASE/healthz" | wrk_summary
  echo -n "  /readyz   "; wrk -t"$t" -c"$c" -d"$DURATION" --latency "$BASE/readyz" | wrk_summary
  echo -n "  pgbench SELECT 1: "
  pgbench -n -M prepared -f "$BENCH_TMP/select1.sql" -c "$c" -j "$t" -T "${DURATION%s}" 2>&1 | pgbench_rps
done
echo "server RSS after load: $(rss_kib) KiB, peak $(peak_kib) KiB"
