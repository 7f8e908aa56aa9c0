#!/usr/bin/env bash
# /healthz beside nginx answering `return 200` on the same pinned cores, and /readyz beside /healthz and
# beside pgbench running its one statement, in one run. The server and nginx share SERVER_CPUS (nginx
# with one worker per core of them), wrk and pgbench run on LOAD_CPUS. Each figure is the median of
# RUNS runs of DURATION, the three taken in turn. nginx is not a dependency of the project: install it
# for this benchmark (apt-get install nginx). Needs a built server (MRV_BUILD_DIR, default build/).
BENCH_TOOLS="wrk pgbench nginx taskset"
. "$(dirname "$0")/lib.sh"
[ -x "$BUILD_DIR/mirevo" ] || die "no server at $BUILD_DIR/mirevo (build first)"
DURATION=${DURATION:-5s}
RUNS=${RUNS:-3}
SERVER_CPUS=${SERVER_CPUS:-2,3}
LOAD_CPUS=${LOAD_CPUS:-4,5}
CONNS=${CONNS:-64}
THREADS=${THREADS:-2}
# pgbench opens its connections one after another, each with its password exchange: many of them eat
# a short run.
PGBENCH_CONNS=${PGBENCH_CONNS:-16}
bench_pg_start
trap 'bench_cleanup; [ -n "${NGINX_PID:-}" ] && kill "$NGINX_PID" 2>/dev/null; wait 2>/dev/null || true' EXIT
# The server on its cores (its PostgreSQL outside them).
bench_server_start_pinned() {
  local port
  port=$(python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
  BASE="http://127.0.0.1:$port"
  (cd "$BENCH_TMP" && exec env MRV_DATABASE_URL="$DB_URL" MRV_HTTP_ADDR="127.0.0.1:$port" MRV_ENV=test \
     MRV_BOOTSTRAP_ADMIN_PASSWORD=bench-owner-pass taskset -c "$SERVER_CPUS" \
     "${MRV_BENCH_SERVER:-$BUILD_DIR/mirevo}" >"$BENCH_TMP/server.out" 2>"$BENCH_TMP/server.err") &
  SERVER_PID=$!
  for _ in $(seq 1 200); do curl -fs "$BASE/healthz" >/dev/null 2>&1 && return 0; sleep 0.05; done
  cat "$BENCH_TMP/server.err" >&2
  die "server did not start"
}
bench_server_start_pinned

cores=$(awk -F, '{print NF}' <<<"$SERVER_CPUS")
nginx_port=$(python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
mkdir -p "$BENCH_TMP/nginx"
cat > "$BENCH_TMP/nginx/nginx.conf" <<CONF
worker_processes $cores;
daemon off;
pid $BENCH_TMP/nginx/nginx.pid;
error_log $BENCH_TMP/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $BENCH_TMP/nginx;
  proxy_temp_path $BENCH_TMP/nginx;
  fastcgi_temp_path $BENCH_TMP/nginx;
  uwsgi_temp_path $BENCH_TMP/nginx;
  scgi_temp_path $BENCH_TMP/nginx;
  server { listen 127.0.0.1:$nginx_port; location / { return 200; } }
}
CONF
taskset -c "$SERVER_CPUS" nginx -p "$BENCH_TMP/nginx" -c "$BENCH_TMP/nginx/nginx.conf" &
NGINX_PID=$!
for _ in $(seq 1 100); do curl -fs "http://127.0.0.1:$nginx_port/" >/dev/null 2>&1 && break; sleep 0.05; done

# The statement /readyz runs.
printf 'SELECT COALESCE(MAX(version),0) FROM schema_migrations;\n' > "$BENCH_TMP/ready.sql"

load() { taskset -c "$LOAD_CPUS" wrk -t"$THREADS" -c"$CONNS" -d"$DURATION" --latency "$1" | wrk_summary; }
declare -A out
for run in $(seq 1 "$RUNS"); do
  out[nginx]+="$(load "http://127.0.0.1:$nginx_port/")"$'\n'
  out[healthz]+="$(load "$BASE/healthz")"$'\n'
  out[readyz]+="$(load "$BASE/readyz")"$'\n'
  out[pgbench]+="$(taskset -c "$LOAD_CPUS" pgbench -n -M prepared -f "$BENCH_TMP/ready.sql" -c "$PGBENCH_CONNS" -j "$THREADS" \
    -T "${DURATION%s}" 2>&1 | pgbench_rps) tps"$'\n'
done
median() { sort -n -k1,1 | awk '{v[NR]=$0} END {print v[int((NR+1)/2)]}'; }
echo "cores: $(nproc), server and nginx on $SERVER_CPUS, load on $LOAD_CPUS, wrk $CONNS connections, pgbench $PGBENCH_CONNS, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "fsync: $(psql "$DB_URL" -qAtc 'SHOW fsync'), build: $BUILD_DIR"
for k in nginx healthz readyz pgbench; do
  printf '  %-8s median %s   (runs: %s)\n' "$k" "$(printf '%s' "${out[$k]}" | median)" \
    "$(printf '%s' "${out[$k]}" | awk '{printf "%s%s", (NR>1?", ":""), $1}')"
done
rate() { printf '%s' "${out[$1]}" | median | awk '{print $1}'; }
awk -v n="$(rate nginx)" -v h="$(rate healthz)" -v r="$(rate readyz)" -v p="$(rate pgbench)" 'BEGIN {
  printf "  /healthz / nginx %.2f   /readyz / /healthz %.2f   /readyz / pgbench %.2f\n", h / n, r / h, r / p }'
echo "server RSS after load: $(rss_kib) KiB, peak $(peak_kib) KiB"
