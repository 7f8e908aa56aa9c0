#!/usr/bin/env bash
# The request path beside the database's own speed. Each pair runs back to back: the route under wrk,
# then pgbench running the statements that route runs, read from PostgreSQL's statement log for one
# request (for /healthz, SELECT 1; /readyz is also set beside /healthz).
# Every pair runs ROUNDS times (3); the medians, the ratios and p50/p99 are printed at the end, with the
# server's peak memory, the database round trips of one product-list page and the embedded server's warm
# start. It starts its own PostgreSQL 16.9 as the tests do (scripts/test-pg), whose durability settings
# it prints. Needs wrk and pgbench (apt-get install wrk postgresql-contrib); strace for round trips.
#   DURATION=10 ROUNDS=3 bench/requests.sh
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10}
ROUNDS=${ROUNDS:-3}
unset MRV_TEST_DATABASE_URL
bench_start
echo "cores: $(nproc); $DURATION s per run, $ROUNDS rounds"
echo "PostgreSQL $(psql "$DB_URL" -Atc 'SHOW server_version'), durability: fsync=$(psql "$DB_URL" -Atc 'SHOW fsync')" \
  "synchronous_commit=$(psql "$DB_URL" -Atc 'SHOW synchronous_commit')" \
  "full_page_writes=$(psql "$DB_URL" -Atc 'SHOW full_page_writes')"

login=$(curl -fs -i -H 'Content-Type: application/json' -d '{"username":"admin","password":"bench-owner-pass"}' "$BASE/api/v1/auth/login")
token=$(printf '%s' "$login" | sed -n 's/^[Ss]et-[Cc]ookie: mrv_session=\([0-9a-f]*\);.*/\1/p')
csrf=$(printf '%s' "$login" | sed -n 's/^[Ss]et-[Cc]ookie: mrv_csrf=\([0-9a-f]*\);.*/\1/p')
[ -n "$token" ] || die "sign-in failed"
loc=$(psql "$DB_URL" -qAtc "INSERT INTO inventory_locations (branch_id, name) SELECT id, 'bench store' FROM branches LIMIT 1 RETURNING id")
ing=$(psql "$DB_URL" -qAtc "INSERT INTO ingredients (branch_id, name, unit, avg_cost) SELECT id, 'bench flour', 'kg', 2 FROM branches LIMIT 1 RETURNING id")
psql "$DB_URL" -qc "INSERT INTO products (branch_id, name, price) SELECT b.id, 'bench product ' || i, 10 + i FROM branches b, generate_series(1, 60) i"

printf 'SELECT 1;\n' > "$BENCH_TMP/select1.sql"
# Each route beside the statements it runs now, as PostgreSQL's statement log shows them for one request.
receive_body='{"location_id":"'$loc'","lines":[{"ingredient_id":"'$ing'","quantity":1,"unit_cost":2}]}'
bench_route_sql "$BENCH_TMP/me.sql" -H "Cookie: mrv_session=$token" "$BASE/api/v1/auth/me"
bench_route_sql "$BENCH_TMP/readyz.sql" "$BASE/readyz"
bench_route_sql "$BENCH_TMP/receive.sql" -H 'Content-Type: application/json' \
  -H "Cookie: mrv_session=$token; mrv_csrf=$csrf" -H "X-CSRF-Token: $csrf" -d "$receive_body" \
  "$BASE/api/v1/inventory/receive"
for f in me readyz receive; do
  echo "statements of one request ($f): $(grep -c ';$' "$BENCH_TMP/$f.sql")"
done
cat > "$BENCH_TMP/receive.lua" <<LUA
wrk.method = "POST"
wrk.body = '$receive_body'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Cookie"] = "mrv_session=$token; mrv_csrf=$csrf"
wrk.headers["X-CSRF-Token"] = "$csrf"
LUA

RESULTS="$BENCH_TMP/results.txt"
: > "$RESULTS"
# run_wrk NAME CONNECTIONS PATH [wrk options...]: one line "NAME rps p50 p99" into the results.
run_wrk() {
  local name=$1 c=$2 path=$3; shift 3
  local t=$(( c < 8 ? c : 8 ))
  wrk -t"$t" -c"$c" -d"${DURATION}s" --latency "$@" "$BASE$path" > "$BENCH_TMP/wrk.out" 2>&1
  awk -v name="$name" '
    function ms(v) { if (v ~ /us$/) return v/1000; if (v ~ /ms$/) return v+0; if (v ~ /s$/) return v*1000; return v }
    /Requests\/sec/ {rps=$2} /^ +50%/ {p50=ms($2)} /^ +99%/ {p99=ms($2)}
    /Non-2xx/ {bad=$NF}
    END {printf "%s %s %.3f %.3f %s\n", name, rps, p50, p99, bad+0}' "$BENCH_TMP/wrk.out" >> "$RESULTS"
}
# run_pgbench NAME CONNECTIONS SCRIPT: tps and per-transaction latencies from pgbench's own log.
run_pgbench() {
  local name=$1 c=$2 script=$3
  local t=$(( c < 8 ? c : 8 ))
  rm -f "$BENCH_TMP"/pgb.*
  (cd "$BENCH_TMP" && pgbench -n -M prepared -f "$script" -c "$c" -j "$t" -T "$DURATION" --log --log-prefix=pgb) \
    > "$BENCH_TMP/pgbench.out" 2>&1 || { cat "$BENCH_TMP/pgbench.out" >&2; die "pgbench failed"; }
  local tps
  tps=$(awk '/tps = / {print $3; exit}' "$BENCH_TMP/pgbench.out")
  cat "$BENCH_TMP"/pgb.* | awk '{print $3/1000}' | sort -n | awk -v name="$name" -v tps="$tps" '
    {v[NR]=$1} END {printf "%s %s %.3f %.3f 0\n", name, tps, v[int(NR*0.5)+1], v[int(NR*0.99)+1]}' >> "$RESULTS"
}

for round in $(seq 1 "$ROUNDS"); do
  echo "round $round"
  for c in 16 64; do
    run_wrk "me_$c" "$c" /api/v1/auth/me -H "Cookie: mrv_session=$token"
    run_pgbench "me_sql_$c" "$c" "$BENCH_TMP/me.sql"
    run_wrk "healthz_$c" "$c" /healthz
    run_pgbench "select1_$c" "$c" "$BENCH_TMP/select1.sql"
    run_wrk "readyz_$c" "$c" /readyz
    run_pgbench "readyz_sql_$c" "$c" "$BENCH_TMP/readyz.sql"
  done
  run_wrk receive_16 16 /api/v1/inventory/receive -s "$BENCH_TMP/receive.lua"
  run_pgbench receive_sql_16 16 "$BENCH_TMP/receive.sql"
done
peak=$(peak_kib)
rss=$(rss_kib)

# Database round trips of one product-list page: libpq sends each round trip with one send call.
trips="(strace missing)"
if command -v strace >/dev/null; then
  strace -f -qq -e trace=sendto -o "$BENCH_TMP/strace.out" -p "$SERVER_PID" & tracer=$!
  sleep 1
  for _ in $(seq 200); do curl -fs -o /dev/null -H "Cookie: mrv_session=$token" "$BASE/api/v1/products?per_page=25"; done
  sleep 0.5
  kill "$tracer"; wait "$tracer" 2>/dev/null || true
  # The outbox dispatcher's poll (twice a second) is counted too.
  trips=$(awk '/sendto\(/ {n++} END {printf "%.1f", n/200}' "$BENCH_TMP/strace.out")
fi

# Warm start of the embedded server: the second start over the same data directory, to /readyz.
warm="(not measured as root)"
if [ "$(id -u)" != 0 ] || id -u mirevo-test >/dev/null 2>&1; then
  ensure_system_user mirevo-test
  wdir=$(mktemp -d /tmp/mirevo-bench-warm.XXXXXX)
  cp "$BUILD_DIR/mirevo" "$wdir/" && chown -R mirevo-test:mirevo-test "$wdir"
  wport=$(python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
  start_once() {
    local t0 pid
    t0=$(date +%s.%N)
    (cd "$wdir" && exec setpriv --reuid=mirevo-test --regid=mirevo-test --init-groups -- env -i PATH="$PATH" \
       MRV_DATA_DIR="$wdir/data" MRV_HTTP_ADDR="127.0.0.1:$wport" MRV_EMBEDDED_PG_PASSWORD=bench-embedded \
       MRV_BOOTSTRAP_ADMIN_PASSWORD=bench-owner-pass MRV_ENV=test "$wdir/mirevo" >"$wdir/out" 2>"$wdir/err") &
    pid=$!
    local ready=0
    for _ in $(seq 1 1200); do curl -fs "http://127.0.0.1:$wport/readyz" >/dev/null 2>&1 && { ready=1; break; }; sleep 0.01; done
    # A start that failed is reported, not taken for a time (nor allowed to end the run).
    if [ "$ready" = 1 ]; then python3 -c "import time; print('%.2f s' % (time.time() - $t0))"
    else echo "(not measured: the server did not start: $(tail -n 1 "$wdir/err"))"; fi
    kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  }
  start_once > /dev/null
  warm=$(start_once)
  rm -rf "$wdir"
fi

python3 - "$RESULTS" "$peak" "$trips" "$warm" "$rss" <<'PY'
import sys, statistics
rows = {}
for line in open(sys.argv[1]):
    name, rps, p50, p99, bad = line.split()
    rows.setdefault(name, []).append((float(rps), float(p50), float(p99), int(bad)))
def med(name, i):
    return statistics.median(r[i] for r in rows[name])
def show(label, name):
    bad = sum(r[3] for r in rows[name])
    print(f"  {label:<38} {med(name,0):>10.0f}/s  p50 {med(name,1):7.2f} ms  p99 {med(name,2):7.2f} ms"
          + (f"  ({bad} non-2xx)" if bad else ""))
print("medians of", len(rows["me_16"]), "rounds")
for c in (16, 64):
    print(f"== {c} connections")
    show("GET /api/v1/auth/me", f"me_{c}")
    show("pgbench, the statements it runs", f"me_sql_{c}")
    print(f"  ratio {med(f'me_{c}',0)/med(f'me_sql_{c}',0):.2f} (goal >= 0.8), p99 {med(f'me_{c}',2)/med(f'me_sql_{c}',2):.2f}x (goal <= 2)")
    show("GET /healthz", f"healthz_{c}")
    show("pgbench SELECT 1", f"select1_{c}")
    print(f"  ratio {med(f'healthz_{c}',0)/med(f'select1_{c}',0):.2f}; goal >= 100000/s")
    show("GET /readyz", f"readyz_{c}")
    show("pgbench, the statements it runs", f"readyz_sql_{c}")
    print(f"  /readyz / /healthz {med(f'readyz_{c}',0)/med(f'healthz_{c}',0):.2f} (goal >= 0.5);"
          f" /readyz / its statements {med(f'readyz_{c}',0)/med(f'readyz_sql_{c}',0):.2f}")
print("== 16 connections")
show("POST /api/v1/inventory/receive", "receive_16")
show("pgbench, the same statements", "receive_sql_16")
print(f"  ratio {med('receive_16',0)/med('receive_sql_16',0):.2f}, p99 {med('receive_16',2)/med('receive_sql_16',2):.2f}x (goal <= 1.3)")
print(f"server memory after the loads {int(sys.argv[5])/1024:.1f} MiB, peak {int(sys.argv[2])/1024:.1f} MiB"
      " (the peak holds the one sign-in's 64 MiB Argon2 block; goal < 40)")
print(f"database round trips of GET /api/v1/products (25 rows): {sys.argv[3]}")
print(f"embedded server warm start to ready: {sys.argv[4]} (goal <= 1 s)")
PY
