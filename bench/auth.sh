#!/usr/bin/env bash
# Authenticated GET /api/v1/auth/me under load beside pgbench running the statements of one session
# check; sign-in throughput with 32 and 64 concurrent clients, a signed-in request's latency meanwhile and
# the server's peak memory.
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
bench_start
echo "cores: $(nproc)"
login=$(curl -fs -i -H 'Content-Type: application/json' -d '{"username":"admin","password":"bench-owner-pass"}' "$BASE/api/v1/auth/login")
token=$(printf '%s' "$login" | sed -n 's/^[Ss]et-[Cc]ookie: mrv_session=\([0-9a-f]*\);.*/\1/p')
[ -n "$token" ] || die "sign-in failed"
hash=$(printf '%s' "$token" | sha256sum | cut -d' ' -f1)
user=$(psql "$DB_URL" -Atc "SELECT id FROM users WHERE username='admin'")

# The statements one session check runs, with the same parameters.
cat > "$BENCH_TMP/me.sql" <<SQL
SELECT s.id, s.user_id, extract(epoch FROM s.expires_at)::float8 AS expires FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = '$hash' AND s.revoked_at IS NULL AND s.expires_at > now() AND u.is_active;
SELECT DISTINCT p.code FROM user_roles ur JOIN role_permissions rp ON rp.role_id = ur.role_id JOIN permissions p ON p.id = rp.permission_id WHERE ur.user_id = '$user';
SELECT r.name FROM user_roles ur JOIN roles r ON r.id = ur.role_id WHERE ur.user_id = '$user' ORDER BY r.name;
SELECT id, username, display_name, branch_id, password_hash, is_active FROM users WHERE id = '$user';
SQL
for c in 16 64; do
  t=$(( c < 8 ? c : 8 ))
  echo "== $c connections"
  echo -n "  GET /api/v1/auth/me  "
  wrk -t"$t" -c"$c" -d"$DURATION" --latency -H "Cookie: mrv_session=$token" "$BASE/api/v1/auth/me" | wrk_summary
  echo -n "  pgbench, the check's 4 statements per transaction: "
  pgbench -n -M prepared -f "$BENCH_TMP/me.sql" -c "$c" -j "$t" -T "${DURATION%s}" 2>&1 | pgbench_rps
done

cat > "$BENCH_TMP/login.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"username":"admin","password":"bench-owner-pass"}'
wrk.headers["Content-Type"] = "application/json"
LUA
echo "RSS before the sign-ins: $(rss_kib) KiB"
# A rush of sign-ins, and meanwhile a signed-in terminal's GET /auth/me, one call after another until
# the rush ends.
for c in 32 64; do
  echo "== sign-in, $c concurrent clients"
  wrk -t8 -c"$c" -d"$DURATION" --latency -s "$BENCH_TMP/login.lua" "$BASE/api/v1/auth/login" >"$BENCH_TMP/login.out" &
  storm=$!
  sleep 0.5
  echo -n "  GET /api/v1/auth/me during it  "
  while kill -0 "$storm" 2>/dev/null; do
    curl -s -o /dev/null -w '%{http_code} %{time_total}\n' -H "Cookie: mrv_session=$token" "$BASE/api/v1/auth/me"
  done | sort -k2 -n | awk '$1 != 200 {bad++} {v[NR]=$2}
    END {printf "%d calls  p50 %.2f ms  p99 %.2f ms", NR, v[int(NR*0.5)+1]*1000, v[int(NR*0.99)+1]*1000
         if (bad) printf "  (%d not 200)", bad; print ""}'
  wait "$storm"
  echo -n "  POST /api/v1/auth/login  "; wrk_summary <"$BENCH_TMP/login.out"
  awk '/Non-2xx/ {print "  answers other than 2xx: " $NF}' "$BENCH_TMP/login.out"
  echo "  peak RSS so far: $(peak_kib) KiB"
done
