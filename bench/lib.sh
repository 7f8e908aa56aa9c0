# Shared by the benchmarks: a throwaway PostgreSQL, a fresh database and the server on it.
# Needs wrk and pgbench (Debian packages wrk and postgresql-contrib); benchmarks are run by hand.
set -euo pipefail
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
. "$ROOT/scripts/lib.sh"
# A benchmark that needs other tools names them in BENCH_TOOLS before sourcing this file.
for tool in ${BENCH_TOOLS:-wrk pgbench}; do command -v "$tool" >/dev/null || die "$tool is missing (apt-get install wrk postgresql-contrib)"; done

bench_pg_start() {
  BENCH_TMP=$(mktemp -d /tmp/mirevo-bench.XXXXXX)
  if [ -z "${MRV_TEST_DATABASE_URL:-}" ]; then
    "$ROOT/scripts/test-pg" start "$BENCH_TMP/pgenv"
    . "$BENCH_TMP/pgenv"
    BENCH_OWN_PG=1
  fi
  ADMIN_URL=$MRV_TEST_DATABASE_URL
  # MRV_TEST_PG_DURABLE=1 (scripts/test-pg) gives a server with durable commits.
  echo "PostgreSQL fsync: $(psql "$ADMIN_URL" -qAtc 'SHOW fsync'), synchronous_commit: $(psql "$ADMIN_URL" -qAtc 'SHOW synchronous_commit')"
  BENCH_DB="bench_$$"
  psql "$ADMIN_URL" -qc "CREATE DATABASE $BENCH_DB" >/dev/null
  DB_URL=${ADMIN_URL/\/postgres\?/\/$BENCH_DB?}
  # pgbench takes the server as libpq variables.
  local rest=${ADMIN_URL#postgres://}
  export PGUSER=${rest%%:*}; rest=${rest#*:}
  export PGPASSWORD=${rest%%@*}; rest=${rest#*@}
  export PGHOST=${rest%%:*}; rest=${rest#*:}
  export PGPORT=${rest%%/*}
  export PGDATABASE=$BENCH_DB
}

# With SERVER_CPUS set, the server runs on those cores alone.
bench_server_start() {
  local port
  port=$(python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
  BASE="http://127.0.0.1:$port"
  (cd "$BENCH_TMP" && exec env MRV_DATABASE_URL="$DB_URL" MRV_HTTP_ADDR="127.0.0.1:$port" MRV_ENV=test \
     MRV_BOOTSTRAP_ADMIN_PASSWORD=bench-owner-pass MRV_LOGIN_RATE_LIMIT=100000000 "$@" \
     ${SERVER_CPUS:+taskset -c "$SERVER_CPUS"} "${MRV_BENCH_SERVER:-$BUILD_DIR/mirevo}" >"$BENCH_TMP/server.out" 2>"$BENCH_TMP/server.err") &
  SERVER_PID=$!
  for _ in $(seq 1 200); do curl -fs "$BASE/healthz" >/dev/null 2>&1 && return 0; sleep 0.05; done
  cat "$BENCH_TMP/server.err" >&2
  die "server did not start"
}

# The usual start: a fresh database, the server on it (extra variables for it as arguments), and both
# removed on exit.
bench_start() {
  bench_pg_start
  trap bench_cleanup EXIT
  bench_server_start "$@"
}

# 'Bench Supplier' with 100,000 ledger entries: the longest statement a benchmark reads.
bench_seed_statement() {
  psql "$DB_URL" -q -v ON_ERROR_STOP=1 <<'SQL' >/dev/null
INSERT INTO suppliers (branch_id, name) SELECT id, 'Bench Supplier' FROM branches ORDER BY created_at, id LIMIT 1;
INSERT INTO supplier_ledger_entries (branch_id, supplier_id, kind, amount, reference_type, created_by, created_at)
SELECT s.branch_id, s.id, (ARRAY['invoice_posted','payment','credit_note'])[1 + i % 3], (i % 97) * 1.25 - 40,
       CASE WHEN i % 5 = 0 THEN 'supplier_invoice' END, (SELECT id FROM users WHERE username = 'admin'),
       timestamptz '2020-01-01' + i * interval '10 minutes'
  FROM suppliers s, generate_series(1, 100000) i;
ANALYZE;
SQL
}

# One value from the benchmark's database.
q() { psql "$DB_URL" -qAtc "$1"; }

rss_kib() { awk '/VmRSS/ {print $2}' "/proc/$SERVER_PID/status"; }
peak_kib() { awk '/VmHWM/ {print $2}' "/proc/$SERVER_PID/status"; }

bench_cleanup() {
  [ -n "${SERVER_PID:-}" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null || true
  psql "$ADMIN_URL" -qc "DROP DATABASE IF EXISTS $BENCH_DB WITH (FORCE)" >/dev/null 2>&1 || true
  [ -n "${BENCH_OWN_PG:-}" ] && "$ROOT/scripts/test-pg" stop "$MRV_TEST_PG_DIR"
  rm -rf "$BENCH_TMP"
}

# wrk's summary as "rps p50 p99" (latencies in ms).
# wrk leaves a request slower than its timeout (2 s by default) out of its latencies: a slow route
# would read as fast. Every benchmark's wrk waits up to a minute.
wrk() { command wrk --timeout 60s "$@"; }

# A run where wrk still timed some requests out says so beside its figures.
wrk_summary() {
  awk '
    /Requests\/sec/ {rps=$2}
    /^ +50%/ {p50=$2} /^ +99%/ {p99=$2}
    /Socket errors:/ {for (i = 1; i <= NF; i++) if ($i == "timeout") t=$(i+1)+0}
    /Non-2xx or 3xx responses:/ {r=$NF}
    END {print rps, p50, p99, t+0, r+0}' | awk '
    function ms(v) { if (v ~ /us$/) return v/1000; if (v ~ /ms$/) return v+0; if (v ~ /s$/) return v*1000; return v }
    {printf "%s req/s  p50 %.2f ms  p99 %.2f ms%s%s\n", $1, ms($2), ms($3), ($4 > 0 ? "  (" $4 " timed out, not in the latencies)" : ""),
            ($5 > 0 ? "  (" $5 " answered with an error status, in the rate)" : "")}'
}

# The Lua that a benchmark of writes shares with its own request(): the thread number `tid`, the
# signed-in headers of a write (post_headers(), from SESSION and CSRF), and the count of answers of
# status $1 against the rest, printed by the format $2 (two %d: counted, the rest).
wrk_writes_lua() {
  cat <<LUA
local count, threads = 0, {}
function setup(thread)
  thread:set("tid", count)
  count = count + 1
  table.insert(threads, thread)
end
function post_headers()
  wrk.headers["Content-Type"] = "application/json"
  wrk.headers["Cookie"] = "mrv_session=" .. os.getenv("SESSION") .. "; mrv_csrf=" .. os.getenv("CSRF")
  wrk.headers["X-CSRF-Token"] = os.getenv("CSRF")
end
function response(status)
  if status == $1 then ok = ok + 1 else refused = refused + 1 end
end
function done()
  local o, r = 0, 0
  for _, t in ipairs(threads) do
    o = o + t:get("ok")
    r = r + t:get("refused")
  end
  io.write(string.format("$2\\n", o, r))
end
LUA
}

pgbench_rps() { awk '/tps = / {print $3; exit} /error/ {print "pgbench failed: " $0 > "/dev/stderr"}'; }

# pgbench over a script file in $BENCH_TMP as "tps  p50 .. ms  p99 .. ms", from its per-transaction log.
pgbench_latency() {
  local script=$1 clients=$2 threads=$3
  rm -f "$BENCH_TMP"/pgb_log*
  (cd "$BENCH_TMP" && pgbench -n -M prepared -f "$script" -c "$clients" -j "$threads" -T "${DURATION%s}" -l \
     --log-prefix=pgb_log 2>&1) | pgbench_rps | tr -d '\n'
  cat "$BENCH_TMP"/pgb_log* | awk '{print $3}' | sort -n | awk '
    {v[NR]=$1} END {printf " tps  p50 %.2f ms  p99 %.2f ms\n", v[int(NR*0.5)+1]/1000, v[int(NR*0.99)+1]/1000}'
}

# The sale of bench/sale.sh: two stations, three products (one with a size and extras), and in `body` an
# order of three lines, one with two options.
bench_sale_setup() {
  branch=$(q "SELECT id FROM branches ORDER BY created_at, id LIMIT 1")
  grill=$(q "INSERT INTO kitchen_stations (branch_id, name, sort_order) VALUES ('$branch', 'Grill', 1) RETURNING id")
  bar=$(q "INSERT INTO kitchen_stations (branch_id, name, sort_order) VALUES ('$branch', 'Bar', 2) RETURNING id")
  p1=$(q "INSERT INTO products (branch_id, name, price, station_id) VALUES ('$branch', 'Lemonade', 4.5, '$bar') RETURNING id")
  p2=$(q "INSERT INTO products (branch_id, name, price, station_id) VALUES ('$branch', 'Burger', 12.5, '$grill') RETURNING id")
  p3=$(q "INSERT INTO products (branch_id, name, price, station_id) VALUES ('$branch', 'Fries', 3.25, '$grill') RETURNING id")
  g1=$(q "INSERT INTO modifier_groups (branch_id, name, required, min_select, max_select) VALUES ('$branch', 'Size', true, 1, 1) RETURNING id")
  g2=$(q "INSERT INTO modifier_groups (branch_id, name, max_select) VALUES ('$branch', 'Extras', 3) RETURNING id")
  o1=$(q "INSERT INTO modifier_options (group_id, name, price_delta) VALUES ('$g1', 'Large', 2) RETURNING id")
  o2=$(q "INSERT INTO modifier_options (group_id, name, price_delta) VALUES ('$g2', 'Cheese', 0.75) RETURNING id")
  q "INSERT INTO product_modifier_groups (product_id, group_id, sort_order) VALUES ('$p2', '$g1', 0), ('$p2', '$g2', 1)" >/dev/null
  body="{\"dining_option\":\"takeaway\",\"customer_name\":\"Bench\",\"items\":[{\"product_id\":\"$p1\",\"quantity\":2},
   {\"product_id\":\"$p2\",\"quantity\":1,\"notes\":\"no onions\",\"modifiers\":[{\"group_id\":\"$g1\",\"option_id\":\"$o1\"},{\"group_id\":\"$g2\",\"option_id\":\"$o2\"}]},
   {\"product_id\":\"$p3\",\"quantity\":1}]}"
}

# A sale benchmark's line ("<rate> ... sale p50 .. ms p99 ..") beside pgbench's (pgbench_latency), as ratios.
bench_sale_ratio() {
  python3 - "$1" "$2" <<'PY'
import re, sys
s = open(sys.argv[1]).read(); p = open(sys.argv[2]).read()
rate = float(s.split()[0]); tps = float(p.split()[0])
sp50, sp99 = map(float, re.search(r"sale p50 ([\d.]+) ms p99 ([\d.]+)", s).groups())
pp50, pp99 = map(float, re.search(r"p50 ([\d.]+) ms  p99 ([\d.]+)", p).groups())
print(f"  ratio server/pgbench: throughput {rate / tps:.2f}  p50 {sp50 / pp50:.2f}x  p99 {sp99 / pp99:.2f}x")
PY
}

# Signs the owner in: TOKEN (the session cookie), CSRF (its token) and ADMIN_ID.
bench_sign_in() {
  local login
  login=$(curl -fs -i -H 'Content-Type: application/json' -d '{"username":"admin","password":"bench-owner-pass"}' "$BASE/api/v1/auth/login")
  TOKEN=$(printf '%s' "$login" | sed -n 's/^[Ss]et-[Cc]ookie: mrv_session=\([0-9a-f]*\);.*/\1/p')
  CSRF=$(printf '%s' "$login" | sed -n 's/^[Ss]et-[Cc]ookie: mrv_csrf=\([0-9a-f]*\);.*/\1/p')
  [ -n "$TOKEN" ] && [ -n "$CSRF" ] || die "sign-in failed"
  ADMIN_ID=$(psql "$DB_URL" -Atc "SELECT id FROM users WHERE username='admin'")
}

# The session check for the owner signed in by bench_sign_in, as the server runs it before every
# handler: its one statement, taken from the server's source, with the same token.
bench_session_sql() {
  local hash
  hash=$(printf '%s' "$TOKEN" | sha256sum | cut -d' ' -f1)
  sed -n '/kFindCaller = R"sql(/,/)sql"/p' "$ROOT/internal/auth/sql.h" | sed '1d;$d' | tr '\n' ' ' |
    sed "s/\$1/'$hash'/; s/\$/;\n/"
}

# The order view's five reads (GET /orders/{id}, and what every order operation answers) for :oid.
bench_order_view_sql() {
  cat <<'SQL'
SELECT o.id, o.order_no, o.dining_option, o.status, o.table_id, t.name AS table_name, o.customer_id, o.customer_name, o.customer_phone, o.guest_count, o.server_id, s.display_name AS server_name, o.source, o.pickup_time, o.delivery_address, o.delivery_notes, o.delivery_eta, o.driver_id, d.display_name AS driver_name, o.currency_code AS currency, o.subtotal, o.discount_total, o.service_charge, o.tax_total, o.packaging_fee, o.rounding, o.total, o.paid_amount, o.note, o.kitchen_note, o.opened_at, o.fired_at, o.completed_at FROM orders o LEFT JOIN tables t ON t.id = o.table_id LEFT JOIN users s ON s.id = o.server_id LEFT JOIN users d ON d.id = o.driver_id WHERE o.id = :oid;
SELECT id, product_id, name, unit_price, quantity, modifiers::text AS modifiers, notes, status, station_id, is_comp, discount, line_total, fired_at FROM order_items WHERE order_id = :oid ORDER BY created_at, id;
SELECT id, method, amount, tip, change_due, status, received_by, created_at FROM payments WHERE order_id = :oid ORDER BY created_at, id;
SELECT k.id, k.station_id, s.name AS station_name, k.status, k.fired_at FROM kitchen_tickets k LEFT JOIN kitchen_stations s ON s.id = k.station_id WHERE k.order_id = :oid ORDER BY k.fired_at, k.id;
SELECT e.id, e.event, e.payload::text AS payload, u.display_name AS actor_name, e.created_at FROM order_events e LEFT JOIN users u ON u.id = e.actor_id WHERE e.order_id = :oid ORDER BY e.id;
SQL
}

# How an order creation prices its request: the settings it reads, then each line's product and groups.
bench_pricing_settings_sql() {
  echo "SELECT (SELECT s.value::text FROM settings s WHERE s.key = k.key LIMIT 1) FROM unnest('{currency,taxes,service_charge,dining_options}'::text[]) WITH ORDINALITY AS k(key, n) ORDER BY k.n;"
}
bench_line_sql() {
  cat <<SQL
SELECT name, price, station_id FROM products WHERE id = '$1';
SELECT g.id, g.name, g.required, g.min_select, g.max_select FROM product_modifier_groups l JOIN modifier_groups g ON g.id = l.group_id WHERE l.product_id = '$1' ORDER BY l.sort_order, g.name, g.id;
SQL
}
# The statements the server runs for one request, read from PostgreSQL's statement log, as a pgbench
# script with the values written in: bench_route_sql OUT curl-arguments... The database's own loops
# (the outbox's poll and marks) are left out. Needs the benchmark's own PostgreSQL (its log file).
bench_route_sql() {
  local out=$1 log="$MRV_TEST_PG_DIR/server.log" from
  shift
  psql "$ADMIN_URL" -qc "ALTER SYSTEM SET log_statement = 'all'" -c "SELECT pg_reload_conf()" >/dev/null
  sleep 0.3
  from=$(stat -c %s "$log")
  curl -fs -o /dev/null "$@" || die "the request to capture failed: $*"
  sleep 0.3
  psql "$ADMIN_URL" -qc "ALTER SYSTEM RESET log_statement" -c "SELECT pg_reload_conf()" >/dev/null
  python3 - "$log" "$from" "$PGDATABASE" > "$out" <<'PY'
import re, sys
log, start, database = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(log, "rb") as f:
    f.seek(start)
    text = f.read().decode("utf-8", "replace")
# One record a line; a message's further lines start with a tab.
records, cur = [], None
for line in text.split("\n"):
    if line.startswith("\t") and cur is not None:
        cur.append(line[1:])
    else:
        cur = [line]
        records.append(cur)
head = re.compile(r"^\S+ \S+ \S+ \[\d+\] (?:(\S+)@(\S+) )?(LOG|DETAIL):  (.*)$")
param = re.compile(r"\$(\d+) = ('(?:[^']|'')*'|NULL)")
out = []
for rec in records:
    m = head.match(rec[0])
    if not m:
        continue
    kind, body = m.group(3), "\n".join([m.group(4)] + rec[1:])
    if kind == "LOG":
        s = re.match(r"(?:statement|execute [^:]+): (.*)$", body, re.S)
        out.append([s.group(1).strip() if s else None, {}])
    elif kind == "DETAIL" and out and body.lower().startswith("parameters: "):
        out[-1][1] = {int(n): v for n, v in param.findall(body)}
script = []
for sql, values in out:
    if not sql or sql.strip(" ;") == "" or "published_at IS NULL" in sql or "pg_reload_conf" in sql \
       or sql.startswith("ALTER SYSTEM"):
        continue
    sql = re.sub(r"\$(\d+)", lambda g: values.get(int(g.group(1)), g.group(0)), sql)
    script.append(sql.rstrip().rstrip(";") + ";")
print("\n".join(script))
PY
  [ -s "$out" ] || die "no statement was captured for $*"
}

