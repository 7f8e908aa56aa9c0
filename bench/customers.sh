#!/usr/bin/env bash
# GET /api/v1/customers?q= (the first page of 25 in spend order) over 50,000 customers, for a narrow
# search (part of one phone number) and a broad one (a family name that a tenth of them share), at 1, 8
# and 32 connections, each beside pgbench running the list's statements with the same ILIKE pattern,
# alone and after the session check; and the server's memory.
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
bench_start
echo "cores: $(nproc)"

bench_sign_in

psql "$DB_URL" -q -v ON_ERROR_STOP=1 <<'SQL'
INSERT INTO customers (branch_id, name, email, phone, segment, total_visits, total_spend, preferences, notes)
SELECT b.id,
       (ARRAY['Amal', 'Bilal', 'Carmen', 'Dana', 'Elias', 'Farah', 'Ghassan', 'Huda', 'Imran', 'Jana'])[1 + g % 10]
         || ' ' ||
       (ARRAY['Haddad', 'Khoury', 'Nasser', 'Saleh', 'Aziz', 'Mansour', 'Darwish', 'Rahman', 'Yousef', 'Karam'])[1 + (g / 10) % 10]
         || ' ' || g,
       CASE WHEN g % 5 <> 0 THEN 'guest' || g || '@example.test' END,
       '+971 5' || (g % 10) || ' ' || lpad(((g::bigint * 7919) % 10000000)::text, 7, '0'),
       (ARRAY['vip', 'frequent', 'new', 'at_risk', 'inactive'])[1 + g % 5],
       g % 12, ((g::bigint * 37) % 200000) / 100.0,
       CASE WHEN g % 3 = 0 THEN '{"allergies": ["nuts"], "seat": "window"}'::jsonb ELSE '{}'::jsonb END,
       CASE WHEN g % 4 = 0 THEN 'birthday in May' END
  FROM generate_series(1, 50000) g, (SELECT id FROM branches ORDER BY created_at, id LIMIT 1) b;
ANALYZE customers;
SQL
# Part of one customer's phone: its last five digits but one.
narrow=$(psql "$DB_URL" -Atc "SELECT substr(phone, length(phone) - 5, 5) FROM customers WHERE name LIKE '% 31337'")
broad=khoury
psql "$DB_URL" -Atc "SELECT 'rows: ' || count(*) || ' customers; \"$narrow\" matches ' ||
  count(*) FILTER (WHERE name ILIKE '%$narrow%' OR phone ILIKE '%$narrow%' OR email ILIKE '%$narrow%') ||
  ', \"$broad\" matches ' ||
  count(*) FILTER (WHERE name ILIKE '%$broad%' OR phone ILIKE '%$broad%' OR email ILIKE '%$broad%') FROM customers"

# The list's statements, as the server sends them, with the pattern given: the page, then the count
# only when the page is full (a short first page gives the count itself).
branch="(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)"
list_sql() {
  local p="'%$1%'" total=$2
  local where="WHERE c.branch_id = $branch AND (c.name ILIKE $p OR c.phone ILIKE $p OR c.email ILIKE $p)"
  echo "SELECT c.id, c.name, c.email, c.phone, c.segment, c.total_visits, c.total_spend::text AS total_spend, c.last_visit_at::text AS last_visit_at, CASE WHEN jsonb_typeof(c.preferences) = 'object' THEN c.preferences::text END AS preferences, c.notes, CASE WHEN c.total_visits > 0 THEN (c.total_spend / c.total_visits)::text ELSE '0' END AS avg_order FROM customers c $where ORDER BY c.total_spend DESC, c.name, c.id LIMIT 25 OFFSET 0;"
  [ "$total" -lt 25 ] || echo "SELECT count(*) FROM customers c $where;"
}
for q in "$narrow" "$broad"; do
  body=$(curl -fs -H "Cookie: mrv_session=$TOKEN" "$BASE/api/v1/customers?q=$q")
  total=$(printf '%s' "$body" | sed -n 's/.*"total":\([0-9]*\).*/\1/p')
  echo "q=$q answers: $(printf '%s' "$body" | head -c 200)... total $total"
  list_sql "$q" "$total" > "$BENCH_TMP/list-$q.sql"
  { bench_session_sql; list_sql "$q" "$total"; } > "$BENCH_TMP/request-$q.sql"
done

echo "server RSS idle: $(rss_kib) KiB"
for q in "$narrow" "$broad"; do
  for c in 1 8 32; do
    t=$(( c < 4 ? c : 4 ))
    echo "== q=$q, $c connections"
    echo -n "  GET /api/v1/customers?q=$q  "
    wrk -t"$t" -c"$c" -d"$DURATION" --latency -H "Cookie: mrv_session=$TOKEN" "$BASE/api/v1/customers?q=$q" | wrk_summary
    echo -n "  pgbench, the same statements: "
    pgbench_latency "list-$q.sql" "$c" "$t"
    echo -n "  pgbench, the session check and the list: "
    pgbench_latency "request-$q.sql" "$c" "$t"
  done
done
echo "server RSS after load: $(rss_kib) KiB, peak $(peak_kib) KiB"
