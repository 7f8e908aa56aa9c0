#!/usr/bin/env bash
# Refunds over one year of trading (bench/year-of-data.sql, its refunded orders given their refund rows):
# POST /orders/{id}/payments/refund of 0.01 on a random payment of 1,000 paid orders, at 1 and 8
# concurrent clients, beside pgbench running the statements of one refund (the session check, the order's
# lock, the payment's read, the refund, the order, the payment, the outbox and audit rows, and the answer's
# read) in the same run. Then the payment's read alone, as it was before it also summed the order's
# payments and refunds into the most the order ever had paid, and as it is now. Run by hand:
# bench/refunds.sh (DURATION=10s by default).
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
CLIENTS=${CLIENTS:-1 8}
bench_start
echo "cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg); fsync: $(psql "$DB_URL" -Atc 'SHOW fsync')"

psql "$DB_URL" -q -v ON_ERROR_STOP=1 -f "$BENCH_DIR/year-of-data.sql" >/dev/null
psql "$DB_URL" -q -v ON_ERROR_STOP=1 <<'SQL'
INSERT INTO refunds (branch_id, payment_id, order_id, amount, reason, created_by, created_at)
SELECT p.branch_id, p.id, p.order_id, p.amount, 'bench', p.received_by, p.created_at + interval '1 hour'
  FROM payments p WHERE p.status = 'refunded';
CREATE TABLE bench_pay AS
SELECT row_number() OVER (ORDER BY p.id) AS n, p.order_id::text AS oid, p.id::text AS pid
  FROM payments p JOIN orders o ON o.id = p.order_id
 WHERE o.status = 'completed' AND p.status = 'completed' AND p.amount >= 20
 ORDER BY p.id LIMIT 1000;
CREATE UNIQUE INDEX ON bench_pay (n);
ANALYZE;
SQL
echo "$(psql "$DB_URL" -Atc "SELECT (SELECT count(*) FROM orders) || ' orders, ' || (SELECT count(*) FROM payments) ||
  ' payments, ' || (SELECT count(*) FROM refunds) || ' refunds'")"
psql "$DB_URL" -At -F $'\t' -c "SELECT oid, pid FROM bench_pay ORDER BY n" > "$BENCH_TMP/payments.tsv"
bench_sign_in

{ wrk_writes_lua 200 "answers: %d refunded, %d not"; cat <<'LUA'; } > "$BENCH_TMP/refund.lua"
function init(args)
  payments, ok, refused = {}, 0, 0
  for line in io.lines(os.getenv("PAYMENT_FILE")) do
    local oid, pid = line:match("^(%S+)\t(%S+)$")
    table.insert(payments, { oid = oid, pid = pid })
  end
  math.randomseed(os.time() + tid * 7919)
  post_headers()
end
function request()
  local p = payments[math.random(#payments)]
  local body = '{"payment_id":"' .. p.pid .. '","amount":0.01,"reason":"bench"}'
  return wrk.format("POST", "/api/v1/orders/" .. p.oid .. "/payments/refund", nil, body)
end
LUA

# The payment's read before and after it also found the most the order ever had paid.
read_before="SELECT p.amount, COALESCE((SELECT sum(r.amount) FROM refunds r WHERE r.payment_id = p.id), 0) AS refunded FROM payments p WHERE p.id = CAST(:pid AS uuid) AND p.order_id = CAST(:oid AS uuid);"
read_after="WITH moves AS (SELECT created_at AS at, 1 AS kind, amount, NULL::uuid AS refund_of FROM payments WHERE order_id = CAST(:oid AS uuid) UNION ALL SELECT created_at, 0, -amount, payment_id FROM refunds WHERE order_id = CAST(:oid AS uuid)) SELECT p.amount, COALESCE((SELECT -sum(m.amount) FROM moves m WHERE m.refund_of = p.id), 0) AS refunded, (SELECT COALESCE(max(r.paid), 0) FROM (SELECT sum(amount) OVER (ORDER BY at, kind ROWS UNBOUNDED PRECEDING) AS paid FROM moves) r) AS peak_paid FROM payments p WHERE p.id = CAST(:pid AS uuid) AND p.order_id = CAST(:oid AS uuid);"
pick="\\set r random(1, 1000)
SELECT oid, pid FROM bench_pay WHERE n = :r \\gset"
branch="(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)"
{
  bench_session_sql
  echo "$pick"
  echo "BEGIN;"
  echo "SELECT total, paid_amount, status FROM orders WHERE id = CAST(:oid AS uuid) FOR UPDATE;"
  echo "$read_after"
  echo "INSERT INTO refunds (branch_id, payment_id, order_id, amount, reason, status, created_by) VALUES ($branch, CAST(:pid AS uuid), CAST(:oid AS uuid), 0.0100, 'bench', 'completed', '$ADMIN_ID');"
  echo "UPDATE orders SET paid_amount = paid_amount - 0.01, status = CASE WHEN false THEN 'refunded' ELSE status END, updated_at = now() WHERE id = CAST(:oid AS uuid);"
  echo "UPDATE payments SET status = 'partially_refunded' WHERE id = CAST(:pid AS uuid);"
  echo "INSERT INTO outbox_events (branch_id, topic, aggregate_id, payload) VALUES (NULL, 'payment.refunded', :oid, ('{\"order_id\": \"' || :oid || '\", \"amount\": 0.01}')::jsonb);"
  echo "INSERT INTO audit_log (actor_id, action, entity_type, entity_id, before, after, ip) VALUES ('$ADMIN_ID', 'payment.refund', 'order', :oid, ('{\"amount\": 0.01, \"payment_id\": \"' || :pid || '\"}')::jsonb, NULL, '127.0.0.1');"
  echo "COMMIT;"
  echo "SELECT total, paid_amount FROM orders WHERE id = CAST(:oid AS uuid);"
} > "$BENCH_TMP/refund.sql"
printf '%s\n%s\n' "$pick" "$read_before" > "$BENCH_TMP/read_before.sql"
printf '%s\n%s\n' "$pick" "$read_after" > "$BENCH_TMP/read_after.sql"

for c in $CLIENTS; do
  t=$(( c < 8 ? c : 8 ))
  echo "== $c clients"
  echo -n "  POST /orders/{id}/payments/refund  "
  out=$(PAYMENT_FILE="$BENCH_TMP/payments.tsv" SESSION=$TOKEN CSRF=$CSRF \
        wrk -t"$t" -c"$c" -d"$DURATION" --latency -s "$BENCH_TMP/refund.lua" "$BASE")
  printf '%s\n' "$out" | wrk_summary
  echo "  $(printf '%s\n' "$out" | grep '^answers:')"
  echo -n "  pgbench, the session check and the same statements: "
  pgbench_latency refund.sql "$c" "$t"
  echo -n "  pgbench, the payment's read as it was: "
  pgbench_latency read_before.sql "$c" "$t"
  echo -n "  pgbench, the payment's read now:       "
  pgbench_latency read_after.sql "$c" "$t"
done
echo "refunds after the run: $(q 'SELECT count(*) FROM refunds'); server RSS peak $(peak_kib) KiB"
