#!/usr/bin/env bash
# GET /api/v1/settings/display (public: every terminal asks at start and on the sign-in page) with a
# general settings document of 10, 10,000 and 100,000 members, beside pgbench reading the same row.
# One client, requests in turn: the latency of one call, not the throughput of many.
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-3s}
SAMPLES=${SAMPLES:-30}
bench_start
echo "cores: $(nproc)"
printf "SELECT value::text FROM settings WHERE key = 'general_settings' LIMIT 1;\n" > "$BENCH_TMP/doc.sql"
for n in ${SIZES:-10 10000 100000}; do
  q "INSERT INTO settings (branch_id, key, value)
     SELECT (SELECT id FROM branches LIMIT 1), 'general_settings',
            jsonb_object_agg('member_' || i, i) || '{\"language\":\"English\",\"currency\":\"EUR\",\"date_format\":\"DD/MM/YYYY\"}'
       FROM generate_series(1, $n) AS i
     ON CONFLICT (branch_id, key) DO UPDATE SET value = EXCLUDED.value" >/dev/null
  echo "== $n members ($(q "SELECT pg_column_size(value) FROM settings WHERE key = 'general_settings'") bytes stored)"
  # A slow size gets fewer samples: every one of them is a full request.
  first=$(curl -s -o /dev/null -w '%{time_total}' "$BASE/api/v1/settings/display")
  count=$SAMPLES
  awk -v t="$first" 'BEGIN {exit !(t > 1)}' && count=3
  awk -v t="$first" 'BEGIN {exit !(t > 10)}' && count=0
  echo -n "  GET /api/v1/settings/display  first call $(awk -v t="$first" 'BEGIN {printf "%.2f ms", t * 1000}')  "
  for _ in $(seq 1 "$count"); do curl -s -o /dev/null -w '%{http_code} %{time_total}\n' "$BASE/api/v1/settings/display"; done |
    sort -k2 -n | awk '$1 != 200 {bad++} {v[NR]=$2}
      END {if (NR) printf "%d calls  p50 %.2f ms  p99 %.2f ms", NR, v[int(NR*0.5)+1]*1000, v[int(NR*0.99)+1]*1000
           if (bad) printf "  (%d not 200)", bad; print ""}'
  echo -n "  pgbench, the document's row, 1 client: "
  pgbench_latency doc.sql 1 1
done
curl -fs "$BASE/api/v1/settings/display"; echo
