#!/usr/bin/env bash
# Whether one client can hold the server for everyone (bench/hold.py): unread event streams, slow readers
# of a 100,000-row supplier statement, a sign-in flood from one address and a shift signing in at once.
# BEFORE_SERVER, when set, names a second server binary run through the same steps first, in the same
# run, for a before-and-after. The sign-in limit is the default's, 10 a minute per address.
BENCH_TOOLS="python3 psql ss"
. "$(dirname "$0")/lib.sh"

# Once, after the first server has made the schema.
seed() {
  [ "$(q "SELECT count(*) FROM suppliers WHERE name = 'Bench Supplier'")" = 0 ] || return 0
  bench_seed_statement
}

run() {
  echo "== ${1}"
  bench_server_start MRV_LOGIN_RATE_LIMIT=10
  seed
  bench_sign_in
  python3 "$BENCH_DIR/hold.py" "$BASE" "$SERVER_PID" "$TOKEN" "$(q "SELECT id FROM suppliers WHERE name = 'Bench Supplier'")" "$DB_URL"
  local stop_start=$SECONDS
  kill -TERM "$SERVER_PID"
  wait "$SERVER_PID" && echo "stopped with SIGTERM in $((SECONDS - stop_start)) s, exit 0" ||
    echo "stopped with SIGTERM in $((SECONDS - stop_start)) s, exit $?"
  SERVER_PID=
}

bench_pg_start
trap bench_cleanup EXIT
echo "cores: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "${BEFORE_SERVER:-}" ]; then
  MRV_BENCH_SERVER=$BEFORE_SERVER run "before ($BEFORE_SERVER)"
fi
run "this build (${MRV_BENCH_SERVER:-$BUILD_DIR/mirevo})"
