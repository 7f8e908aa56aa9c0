#!/usr/bin/env bash
# Delivery dispatch under load, each beside pgbench running the same statements in the same run:
#  - GET /api/v1/delivery/tasks answering all of 2,000 assignments, at 8 and 32 terminals;
#  - the round trip of a dispatcher: POST /api/v1/delivery/assign, then POST
#    /api/v1/delivery/tasks/{id}/status (picked_up) on the new assignment, at 8 and 32 terminals, each
#    terminal on its own orders;
#  - the server's memory.
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
bench_start
echo "cores: $(nproc)"
echo "server RSS idle: $(rss_kib) KiB"
bench_sign_in
token=$TOKEN csrf=$CSRF user=$ADMIN_ID

# 2,000 delivery orders, each with one assignment spread over 20 drivers and every status; 4,000 more
# ready orders for the round trips.
psql "$DB_URL" -q -v ON_ERROR_STOP=1 <<'SQL' >/dev/null
INSERT INTO users (branch_id, username, display_name, password_hash)
SELECT (SELECT id FROM branches ORDER BY created_at, id LIMIT 1), 'driver' || d, 'Driver ' || d, 'unused'
  FROM generate_series(1, 20) d;
INSERT INTO orders (branch_id, order_no, dining_option, status, customer_name, total, paid_amount, delivery_address)
SELECT (SELECT id FROM branches ORDER BY created_at, id LIMIT 1), 'DLV-' || i, 'delivery',
       CASE WHEN i <= 2000 THEN 'out_for_delivery' ELSE 'ready' END, 'Guest ' || i, 20 + i % 30,
       CASE WHEN i % 3 = 0 THEN 20 + i % 30 ELSE 0 END, i || ' Creek Rd'
  FROM generate_series(1, 6000) i;
INSERT INTO delivery_assignments (branch_id, order_id, driver_id, status, address, contact_phone, eta, notes, created_by, created_at)
SELECT o.branch_id, o.id, (SELECT id FROM users WHERE username = 'driver' || (1 + n % 20)),
       (ARRAY['assigned','picked_up','out_for_delivery','delivered','failed_customer_unavailable','cancelled'])[1 + n % 6],
       o.delivery_address, '+971 50 ' || n, now() + make_interval(mins => (n % 90 - 30)::int), CASE WHEN n % 4 = 0 THEN 'Ring twice' END,
       (SELECT id FROM users WHERE username = 'admin'), now() - make_interval(secs => n::int)
  FROM (SELECT o.*, row_number() OVER (ORDER BY order_no) AS n FROM orders o WHERE status = 'out_for_delivery') o;
CREATE TABLE bench_orders AS
SELECT row_number() OVER (ORDER BY id) - 1 AS n, id FROM orders WHERE status = 'ready';
ANALYZE;
SQL
echo "assignments: $(q 'SELECT count(*) FROM delivery_assignments'), ready orders for the round trips: $(q 'SELECT count(*) FROM bench_orders')"
echo "GET /delivery/tasks answers $(curl -fs -H "Cookie: mrv_session=$token" "$BASE/api/v1/delivery/tasks" | wc -c) bytes"

branch="(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)"
task_sql="SELECT a.id, a.order_id, o.order_no, o.customer_name, a.address, a.contact_phone, a.eta::text AS eta, a.status, a.notes, a.issue_reason, a.driver_id, u.display_name AS driver_name, CASE WHEN o.paid_amount + 0.001 >= o.total THEN 'paid' WHEN o.paid_amount > 0 THEN 'partially_paid' ELSE 'unpaid' END AS payment_status, o.total::text AS amount, o.pickup_time::text AS pickup_time, o.status AS order_status FROM delivery_assignments a JOIN orders o ON o.id = a.order_id JOIN users u ON u.id = a.driver_id"
echo "$task_sql WHERE a.branch_id = $branch ORDER BY a.created_at DESC, a.id DESC;" > "$BENCH_TMP/list.sql"
{ bench_session_sql; cat "$BENCH_TMP/list.sql"; } > "$BENCH_TMP/list-request.sql"

echo "== GET /api/v1/delivery/tasks (all 2,000)"
for c in 8 32; do
  t=$(( c < 8 ? c : 8 ))
  echo "-- $c terminals"
  echo -n "  server                            "
  wrk -t"$t" -c"$c" -d"$DURATION" --latency -H "Cookie: mrv_session=$token" "$BASE/api/v1/delivery/tasks" | wrk_summary
  echo -n "  pgbench, the list's statement     "; pgbench_latency list.sql "$c" "$t"
  echo -n "  pgbench, session check + list     "; pgbench_latency list-request.sql "$c" "$t"
done

# Each wrk thread is one terminal on one connection, alternating assign and the step of what it
# assigned; terminal k takes the orders k, k + terminals, ... so no two terminals wait on one order.
order_list=$(q "SELECT string_agg('\"' || id || '\"', ',' ORDER BY n) FROM bench_orders")
driver=$(q "SELECT id FROM users WHERE username = 'driver1'")
cat > "$BENCH_TMP/roundtrip.lua" <<LUA
local orders = {$order_list}
local threads = 0
function setup(thread) thread:set("tid", threads); threads = threads + 1 end
function init(args) n = 0; pending = nil; terminals = tonumber(args[1]) end
function request()
  if pending then
    local id = pending
    pending = nil
    return wrk.format("POST", "/api/v1/delivery/tasks/" .. id .. "/status", nil, '{"status":"picked_up"}')
  end
  local order = orders[((n * terminals + tid) % #orders) + 1]
  n = n + 1
  return wrk.format("POST", "/api/v1/delivery/assign", nil,
    '{"order_id":"' .. order .. '","driver_id":"$driver","address":"1 Creek Rd","eta":"2041-06-01T19:00:00Z"}')
end
function response(status, headers, body)
  if status == 201 then pending = string.match(body, '"id":"([0-9a-f-]+)"') end
end
LUA
hdr=(-H "Cookie: mrv_session=$token; mrv_csrf=$csrf" -H "X-CSRF-Token: $csrf" -H "Content-Type: application/json")

# The same pair of transactions, statement for statement, each after its session check.
cat > "$BENCH_TMP/roundtrip.sql" <<SQL
\set k random(0, 3999)
$(bench_session_sql)
BEGIN;
SELECT id::text AS id, dining_option FROM orders WHERE id = (SELECT id FROM bench_orders WHERE n = :k) FOR UPDATE;
INSERT INTO delivery_assignments (branch_id, order_id, driver_id, status, address, contact_phone, eta, notes, created_by) VALUES ($branch, (SELECT id FROM bench_orders WHERE n = :k), '$driver', 'assigned', '1 Creek Rd', NULL, '2041-06-01T19:00:00Z'::timestamptz, NULL, NULLIF('$user', '')::uuid) RETURNING id AS aid \gset
UPDATE orders SET status = 'ready_for_delivery', driver_id = a.driver_id, delivery_address = COALESCE(orders.delivery_address, a.address), delivery_notes = COALESCE(orders.delivery_notes, a.notes), delivery_eta = COALESCE(orders.delivery_eta, a.eta) FROM delivery_assignments a WHERE a.id = :aid AND orders.id = a.order_id AND orders.status IN ('ready', 'ready_for_delivery');
INSERT INTO outbox_events (branch_id, topic, aggregate_id, payload) VALUES (NULL, 'delivery.assigned', 'bench', '{"driver_id":"$driver","order_id":"bench"}'::jsonb);
INSERT INTO audit_log (actor_id, action, entity_type, entity_id, before, after, ip) VALUES ('$user', 'delivery.assign', 'delivery_assignment', :aid, NULL, '{"order_id":"bench"}'::jsonb, '127.0.0.1');
COMMIT;
$task_sql WHERE a.id = :aid;
$(bench_session_sql)
BEGIN;
SELECT status, order_id FROM delivery_assignments WHERE id = :aid FOR UPDATE;
UPDATE delivery_assignments SET status = 'picked_up', issue_reason = NULL, picked_up_at = now(), delivered_at = delivered_at WHERE id = :aid;
UPDATE orders SET status = 'out_for_delivery' WHERE id = (SELECT id FROM bench_orders WHERE n = :k) AND status IN ('ready_for_delivery', 'ready');
INSERT INTO outbox_events (branch_id, topic, aggregate_id, payload) VALUES (NULL, 'delivery.status_changed', 'bench', '{"order_id":"bench","status":"picked_up"}'::jsonb);
INSERT INTO audit_log (actor_id, action, entity_type, entity_id, before, after, ip) VALUES ('$user', 'delivery.status', 'delivery_assignment', :aid, '{"status":"assigned"}'::jsonb, '{"status":"picked_up"}'::jsonb, '127.0.0.1');
COMMIT;
$task_sql WHERE a.id = :aid;
SQL

echo "== POST /delivery/assign then POST /delivery/tasks/{id}/status (picked_up)"
for c in 8 32; do
  echo "-- $c terminals (per request; a round trip is two requests)"
  echo -n "  server                            "
  wrk -t"$c" -c"$c" -d"$DURATION" --latency -s "$BENCH_TMP/roundtrip.lua" "${hdr[@]}" "$BASE" -- "$c" \
    | tee "$BENCH_TMP/roundtrip-$c.out" | wrk_summary
  grep -h "Non-2xx" "$BENCH_TMP/roundtrip-$c.out" | sed 's/^/    /' || true
  echo -n "  pgbench, one round trip per run   "; pgbench_latency roundtrip.sql "$c" "$(( c < 8 ? c : 8 ))"
done
echo "assignments now: $(q 'SELECT count(*) FROM delivery_assignments'), picked up by the runs: $(q "SELECT count(*) FROM delivery_assignments WHERE picked_up_at IS NOT NULL")"
echo "server RSS after the runs: $(rss_kib) KiB, peak $(peak_kib) KiB"
