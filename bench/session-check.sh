#!/usr/bin/env bash
# What the server adds to one signed-in request: GET /api/v1/auth/me at 16 and 64 connections beside
# pgbench running its one statement (the session check) with the same token, and per request the
# server's processor time and context switches (every thread's, voluntary and not). The server, the
# database and the load run on cores of their own: SERVER_CPUS, PG_CPUS, LOAD_CPUS.
BENCH_TOOLS="wrk pgbench taskset"
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
SERVER_CPUS=${SERVER_CPUS:-0,1}
PG_CPUS=${PG_CPUS:-2,3}
LOAD_CPUS=${LOAD_CPUS:-4-7}
export SERVER_CPUS
bench_start
# The database's processes, and those it forks later, on their cores.
for pid in $(pgrep -f "postgres.*-p $PGPORT" || true); do taskset -a -pc "$PG_CPUS" "$pid" >/dev/null; done
echo "cores: $(nproc); server on $SERVER_CPUS, database on $PG_CPUS, load on $LOAD_CPUS"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); fsync: $(q 'SHOW fsync')"
bench_sign_in
bench_session_sql > "$BENCH_TMP/me.sql"

# Processor ticks and context switches (voluntary, forced) of every thread of the server, summed.
counters() {
  local ticks
  ticks=$(awk '{print $14 + $15}' "/proc/$SERVER_PID/stat")
  cat /proc/"$SERVER_PID"/task/*/status |
    awk -v t="$ticks" '/^voluntary_ctxt/ {v += $2} /^nonvoluntary_ctxt/ {n += $2} END {print t, v, n}'
}
hz=$(getconf CLK_TCK)
for c in 16 64; do
  echo "== $c connections"
  before=$(counters)
  taskset -c "$LOAD_CPUS" wrk -t4 -c"$c" -d"$DURATION" --latency -H "Cookie: mrv_session=$TOKEN" \
    "$BASE/api/v1/auth/me" >"$BENCH_TMP/me.out"
  after=$(counters)
  requests=$(awk '/requests in/ {print $1}' "$BENCH_TMP/me.out")
  echo -n "  GET /api/v1/auth/me  "; wrk_summary <"$BENCH_TMP/me.out"
  read -r t0 v0 n0 <<<"$before"; read -r t1 v1 n1 <<<"$after"
  awk -v t=$((t1 - t0)) -v v=$((v1 - v0)) -v f=$((n1 - n0)) -v n="$requests" -v hz="$hz" \
    'BEGIN {printf "  per request: %.0f us of processor, %.2f context switches (%.2f voluntary, %.2f forced)\n",
            t * 1e6 / hz / n, (v + f) / n, v / n, f / n}'
  echo -n "  pgbench, its statement: "
  taskset -c "$LOAD_CPUS" pgbench -n -M prepared -f "$BENCH_TMP/me.sql" -c "$c" -j 4 -T "${DURATION%s}" 2>&1 |
    pgbench_rps | tee "$BENCH_TMP/pgb.txt"
  awk -v s="$(awk '/Requests\/sec/ {print $2}' "$BENCH_TMP/me.out")" -v p="$(cat "$BENCH_TMP/pgb.txt")" \
    'BEGIN {printf "  ratio server/pgbench: %.2f\n", s / p}'
done
