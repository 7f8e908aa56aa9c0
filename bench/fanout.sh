#!/usr/bin/env bash
# 200 open event streams, 1,000 events committed at 100 per second: delay from commit to arrival.
. "$(dirname "$0")/lib.sh"
cmake --build "$BUILD_DIR" --target bench_fanout >/dev/null
bench_start
login=$(curl -fs -i -H 'Content-Type: application/json' -d '{"username":"admin","password":"bench-owner-pass"}' "$BASE/api/v1/auth/login")
token=$(printf '%s' "$login" | sed -n 's/^[Ss]et-[Cc]ookie: mrv_session=\([0-9a-f]*\);.*/\1/p')
[ -n "$token" ] || die "sign-in failed"
port=${BASE##*:}
"$BUILD_DIR/bench_fanout" 127.0.0.1 "$port" "$token" "$DB_URL" "$SERVER_PID" "${STREAMS:-200}" "${EVENTS:-1000}" "${RATE:-100}"
