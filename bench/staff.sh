#!/usr/bin/env bash
# The staff list and the staff tiles over 500 staff and 20,000 shifts, at 1, 8 and 32 concurrent clients,
# each beside pgbench running the endpoint's own statements; then how long a saved grant takes to reach
# the permission guard while 32 clients keep requesting a guarded route.
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
ROUNDS=${ROUNDS:-40}
bench_start
echo "cores: $(nproc)"

# 500 staff in five departments, each with 40 shifts an hour apart; the newest 50 are open.
psql "$DB_URL" -q -v ON_ERROR_STOP=1 <<'SQL'
INSERT INTO users (branch_id, username, display_name, password_hash)
SELECT b.id, 'staff' || g, 'Staff ' || lpad(g::text, 3, '0'), 'x'
  FROM generate_series(1, 500) g, (SELECT id FROM branches LIMIT 1) b;
INSERT INTO employees (user_id, branch_id, job_title, hourly_rate, hired_at)
SELECT u.id, u.branch_id, (ARRAY['kitchen', 'service', 'front', 'management', 'delivery'])[1 + n % 5],
       10 + n % 20 + 0.25 * (n % 4), DATE '2024-01-01'
  FROM (SELECT u.*, row_number() OVER (ORDER BY u.username) AS n FROM users u WHERE u.username LIKE 'staff%') u;
INSERT INTO user_roles (user_id, role_id)
SELECT u.id, r.id FROM users u, roles r WHERE u.username LIKE 'staff%' AND r.name = 'waiter';
INSERT INTO shifts (branch_id, employee_id, started_at, ended_at, opening_float, closing_cash, status)
SELECT e.branch_id, e.id, now() - make_interval(hours => (k * 500 + i)::int), now() - make_interval(hours => (k * 500 + i)::int) + interval '8 hours',
       100, 250.5, 'closed'
  FROM (SELECT e.*, row_number() OVER (ORDER BY e.id) AS i FROM employees e) e, generate_series(0, 39) k;
UPDATE shifts SET status = 'open', ended_at = NULL, closing_cash = NULL
 WHERE id IN (SELECT id FROM shifts ORDER BY started_at DESC LIMIT 50);
ANALYZE;
SQL
echo "staff: $(psql "$DB_URL" -Atc 'SELECT count(*) FROM employees'), shifts: $(psql "$DB_URL" -Atc 'SELECT count(*) FROM shifts')"

login=$(curl -fs -i -H 'Content-Type: application/json' -d '{"username":"admin","password":"bench-owner-pass"}' "$BASE/api/v1/auth/login")
token=$(printf '%s' "$login" | sed -n 's/^[Ss]et-[Cc]ookie: mrv_session=\([0-9a-f]*\);.*/\1/p')
csrf=$(printf '%s' "$login" | sed -n 's/^[Ss]et-[Cc]ookie: mrv_csrf=\([0-9a-f]*\);.*/\1/p')
[ -n "$token" ] || die "sign-in failed"

# The statements each endpoint runs, as the server sends them (the staff list's first page of 25).
branch="(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)"
cat > "$BENCH_TMP/list.sql" <<SQL
SELECT count(*) FROM employees e LEFT JOIN users u ON u.id = e.user_id WHERE e.branch_id = $branch;
SELECT e.id, e.user_id, u.display_name AS name, u.username, u.email, u.phone, e.job_title, e.hourly_rate::text AS hourly_rate, to_char(e.hired_at, 'YYYY-MM-DD') AS hired_at, e.status, COALESCE((SELECT json_agg(r.display_name) FROM user_roles ur JOIN roles r ON r.id = ur.role_id WHERE ur.user_id = e.user_id), '[]')::text AS role_names, EXISTS (SELECT 1 FROM shifts s WHERE s.employee_id = e.id AND s.status = 'open') AS on_shift FROM employees e LEFT JOIN users u ON u.id = e.user_id WHERE e.branch_id = $branch ORDER BY u.display_name ASC NULLS LAST, e.id LIMIT 25 OFFSET 0;
SQL
cat > "$BENCH_TMP/kpi.sql" <<'SQL'
SELECT (SELECT count(*) FROM employees WHERE status = 'active') AS total_staff, count(*) AS on_shift_now, count(*) FILTER (WHERE s.started_at::time > time '09:30:00') AS late_checkins, COALESCE(ROUND(SUM(e.hourly_rate * EXTRACT(EPOCH FROM now() - s.started_at)) / 3600, 4), 0)::text AS labor_cost FROM shifts s LEFT JOIN employees e ON e.id = s.employee_id WHERE s.status = 'open';
SQL

# pgbench's rate with p50 and p99 from its per-transaction log.
pgbench_run() {
  local file=$1 c=$2 t=$3 dir
  dir=$(mktemp -d "$BENCH_TMP/pgb.XXXX")
  (cd "$dir" && pgbench -n -M prepared -f "$file" -c "$c" -j "$t" -T "${DURATION%s}" -l 2>&1) | pgbench_rps | tr -d '\n' > "$dir/rps"
  cat "$dir"/pgbench_log.* | awk '{print $3}' | sort -n | awk -v rps="$(cat "$dir/rps")" '
    {v[NR] = $1} END {printf "%.0f tx/s  p50 %.2f ms  p99 %.2f ms\n", rps, v[int(NR * 0.5) + 1] / 1000, v[int(NR * 0.99) + 1] / 1000}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

for c in 1 8 32; do
  t=$(( c < 4 ? c : 4 ))
  echo "== $c concurrent clients"
  # What every request pays before its handler: the session check alone.
  printf '  GET %-22s %s\n' /api/v1/auth/me \
    "$(wrk -t"$t" -c"$c" -d"$DURATION" --latency -H "Cookie: mrv_session=$token" "$BASE/api/v1/auth/me" | wrk_summary)"
  for ep in list kpi; do
    path=/api/v1/employees; [ "$ep" = kpi ] && path=/api/v1/employees/kpi
    http=$(wrk -t"$t" -c"$c" -d"$DURATION" --latency -H "Cookie: mrv_session=$token" "$BASE$path" | wrk_summary)
    pg=$(pgbench_run "$BENCH_TMP/$ep.sql" "$c" "$t")
    printf '  GET %-22s %s\n' "$path" "$http"
    printf '  %-26s %s\n' "pgbench, same SQL" "$pg"
    printf '  %-26s %s\n' "ratio HTTP / pgbench" "$(ratio "${http%% *}" "${pg%% *}")"
  done
done

# A probe user whose only role starts without employees.view.
psql "$DB_URL" -q -v ON_ERROR_STOP=1 <<'SQL'
INSERT INTO roles (name, display_name) VALUES ('probe', 'Probe');
INSERT INTO users (branch_id, username, display_name, password_hash)
SELECT branch_id, 'probe', 'Probe', password_hash FROM users WHERE username = 'admin';
INSERT INTO user_roles (user_id, role_id) SELECT u.id, r.id FROM users u, roles r WHERE u.username = 'probe' AND r.name = 'probe';
SQL
role=$(psql "$DB_URL" -Atc "SELECT id FROM roles WHERE name = 'probe'")
probe=$(curl -fs -i -H 'Content-Type: application/json' -d '{"username":"probe","password":"bench-owner-pass"}' "$BASE/api/v1/auth/login" |
  sed -n 's/^[Ss]et-[Cc]ookie: mrv_session=\([0-9a-f]*\);.*/\1/p')
echo "== a grant saved while 32 clients request GET /api/v1/employees"
wrk -t4 -c32 -d600s -H "Cookie: mrv_session=$token" "$BASE/api/v1/employees" >/dev/null &
LOAD_PID=$!
sleep 2
python3 - "$BASE" "$token" "$csrf" "$probe" "$role" "$ROUNDS" <<'PY'
import http.client, sys, time, urllib.parse
base, token, csrf, probe, role, rounds = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6])
host = urllib.parse.urlparse(base)
admin = http.client.HTTPConnection(host.hostname, host.port)
watcher = http.client.HTTPConnection(host.hostname, host.port)

def call(conn, method, path, cookie, body=None, headers=None):
    h = {"Cookie": f"mrv_session={cookie}; mrv_csrf={csrf}"}
    h.update(headers or {})
    conn.request(method, path, body=body, headers=h)
    r = conn.getresponse()
    r.read()
    return r.status

save_ms, seen_ms, stale = [], [], 0
for i in range(rounds):
    grant = i % 2 == 0
    want = 200 if grant else 403
    body = '{"codes":["employees.view"]}' if grant else '{"codes":[]}'
    t0 = time.perf_counter()
    status = call(admin, "PUT", f"/api/v1/roles/{role}/permissions", token, body,
                  {"Content-Type": "application/json", "X-CSRF-Token": csrf})
    t1 = time.perf_counter()
    assert status == 204, status
    checks = 0
    while True:
        checks += 1
        if call(watcher, "GET", "/api/v1/employees?per_page=1", probe) == want:
            break
    t2 = time.perf_counter()
    stale += checks - 1
    save_ms.append((t1 - t0) * 1000)
    seen_ms.append((t2 - t0) * 1000)

def pct(v, p):
    v = sorted(v)
    return v[min(len(v) - 1, int(len(v) * p))]
print(f"  {rounds} saves, granting and emptying in turn")
print(f"  save answered:              p50 {pct(save_ms, .5):.2f} ms  p99 {pct(save_ms, .99):.2f} ms")
print(f"  save sent -> check sees it: p50 {pct(seen_ms, .5):.2f} ms  p99 {pct(seen_ms, .99):.2f} ms")
print(f"  checks after the answer that still saw the old grants: {stale}")
PY
kill "$LOAD_PID" 2>/dev/null; wait "$LOAD_PID" 2>/dev/null || true
