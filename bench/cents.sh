#!/usr/bin/env bash
# Money that slips in at the edges (bench/cents.py): half-cent payments, split legs, tips, tenders,
# refunds and discounts, a weighed line, and the supplier accounts' invoices, credits, returns and
# payments. Each shape counts 1 when it left a bill or an account that no payment in whole cents can
# settle, figures that disagree, or a value taken that should have been refused. BEFORE_SERVER, when
# set, names a second server binary run through the same shapes first, each server on a fresh database;
# the table puts the two side by side.
BENCH_TOOLS="python3 psql curl"
. "$(dirname "$0")/lib.sh"

# A database of its own for the next server: no shape sees what another server left.
fresh_db() {
  psql "$ADMIN_URL" -qc "DROP DATABASE IF EXISTS $BENCH_DB WITH (FORCE)" >/dev/null
  BENCH_DB="cents_$$_$1"
  psql "$ADMIN_URL" -qc "CREATE DATABASE $BENCH_DB" >/dev/null
  DB_URL=${ADMIN_URL/\/postgres\?/\/$BENCH_DB?}
}

run() {
  local name=$1
  fresh_db "$name"
  bench_server_start
  bench_sign_in
  python3 "$BENCH_DIR/cents.py" "$BASE" "$TOKEN" "$CSRF" "$DB_URL" >"$BENCH_TMP/$name.txt"
  kill "$SERVER_PID"
  wait "$SERVER_PID" || true
  SERVER_PID=
}

bench_pg_start
trap bench_cleanup EXIT
echo "cores: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
after=${MRV_BENCH_SERVER:-$BUILD_DIR/mirevo}
if [ -n "${BEFORE_SERVER:-}" ]; then
  echo "before:     $BEFORE_SERVER"
  MRV_BENCH_SERVER=$BEFORE_SERVER run before
else
  : >"$BENCH_TMP/before.txt"
fi
echo "this build: $after"
MRV_BENCH_SERVER=$after run after

# One row a shape: its flag on each server, then what each server answered.
python3 - "$BENCH_TMP/before.txt" "$BENCH_TMP/after.txt" <<'PY'
import sys
def read(path):
    out = {}
    for line in open(path):
        name, flag, note = (line.rstrip("\n").split("\t") + ["", ""])[:3]
        out[name] = (flag, note)
    return out
before, after = read(sys.argv[1]), read(sys.argv[2])
names = list(after) + [n for n in before if n not in after]
width = max(len(n) for n in names)
print(f"\n{'shape':<{width}}  before  after")
for n in names:
    b, a = before.get(n, ("-", "")), after.get(n, ("-", ""))
    print(f"{n:<{width}}  {b[0]:>6}  {a[0]:>5}")
    for side, (_, note) in (("before", b), ("after", a)):
        if note:
            print(f"{'':<4}{side}: {note}")
PY
