#!/usr/bin/env bash
# One sale at the counter: create a takeaway order, add three lines, fire, pay cash with a tender (a fresh
# key per payment), each terminal on its own orders, at 1 and 32 terminals, beside pgbench running the
# server's statements of the same four requests with the same values; then the day's payment ledger over
# 100,000 payments; the server's memory before and after.
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
cmake --build "$BUILD_DIR" --target bench_roundtrip >/dev/null
bench_start
echo "cores: $(nproc)"
bench_sign_in
token=$TOKEN csrf=$CSRF user=$ADMIN_ID

p1=$(q "INSERT INTO products (branch_id, name, price) SELECT id, 'Lemonade', 4.5 FROM branches LIMIT 1 RETURNING id")
p2=$(q "INSERT INTO products (branch_id, name, price) SELECT id, 'Burger', 12.5 FROM branches LIMIT 1 RETURNING id")
p3=$(q "INSERT INTO products (branch_id, name, price) SELECT id, 'Fries', 3.25 FROM branches LIMIT 1 RETURNING id")
items="{\"items\":[{\"product_id\":\"$p1\",\"quantity\":1},{\"product_id\":\"$p2\",\"quantity\":1},{\"product_id\":\"$p3\",\"quantity\":1}]}"
payment='{"method":"cash","amount":30,"amount_tendered":50}'
fire_status=$(curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' -H "X-CSRF-Token: $csrf" \
  -b "mrv_session=$token; mrv_csrf=$csrf" -d '{}' "$BASE/api/v1/orders/00000000-0000-0000-0000-000000000000/fire")
echo "POST /orders/{id}/fire answers $fire_status in this build$([ "$fire_status" = 501 ] && echo ': its step is the guards and the 501 alone')"

branch="(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)"
# The four requests of one sale, statement for statement (JSON texts keep a blank after each colon, which
# pgbench would otherwise read as a variable).
{
  bench_session_sql
  cat <<SQL
BEGIN;
$(bench_pricing_settings_sql)
SELECT nextval('seq_order_takeaway'::regclass) AS n \gset
INSERT INTO orders (branch_id, order_no, dining_option, status, table_id, customer_id, customer_name, customer_phone, guest_count, server_id, source, pickup_time, delivery_address, delivery_notes, delivery_eta, driver_id, subtotal, discount_total, service_charge, tax_total, packaging_fee, rounding, total, paid_amount, tax_snapshot, service_snapshot, note, kitchen_note) VALUES ($branch, 'PGB-' || :n, 'takeaway', 'open', NULL, NULL, 'Bench', NULL, 1, '$user', 'walk_in', NULL, NULL, NULL, NULL, NULL, '0.0000', '0.0000', '0.0000', '0.0000', '0.0000', '0.0000', '0.0000', 0, '[{"id": "tax-sales-01","name": "Sales Tax","rate": 8.5,"type": "exclusive","applies_to": ["dine_in","takeaway","delivery"]}]'::jsonb, '{"enabled": true,"name": "Service Charge","rate": 10,"amount": null,"applies_to": ["dine_in"],"taxable": false}'::jsonb, NULL, NULL) RETURNING id AS oid \gset
INSERT INTO outbox_events (branch_id, topic, aggregate_id, payload) VALUES (NULL, 'order.created', :oid, ('{"order_id": "' || :oid || '","order_no": "PGB-' || :n || '"}')::jsonb);
INSERT INTO audit_log (actor_id, action, entity_type, entity_id, before, after, ip) VALUES ('$user', 'order.created', 'order', :oid, NULL, ('{"order_no": "PGB-' || :n || '","total": 0}')::jsonb, '127.0.0.1');
INSERT INTO order_events (order_id, event, payload, actor_id) VALUES (:oid, 'created', ('{"order_no": "PGB-' || :n || '"}')::jsonb, '$user');
COMMIT;
SQL
  bench_order_view_sql
  bench_session_sql
  cat <<SQL
BEGIN;
SELECT id, order_no, dining_option, status, table_id, discount_total, total, paid_amount FROM orders WHERE id = :oid FOR UPDATE;
$(bench_line_sql "$p1")
$(bench_line_sql "$p2")
$(bench_line_sql "$p3")
INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, modifiers, notes, status, station_id, line_total, created_by) SELECT :oid, l.product_id, l.name, l.unit_price, l.quantity, l.modifiers, NULLIF(l.notes, ''), 'new', NULLIF(l.station_id, '')::uuid, l.line_total, '$user' FROM unnest('{$p1,$p2,$p3}'::uuid[], '{Lemonade,Burger,Fries}'::text[], '{4.5000,12.5000,3.2500}'::numeric[], '{1.0000,1.0000,1.0000}'::numeric[], '{[],[],[]}'::jsonb[], '{"","",""}'::text[], '{"","",""}'::text[], '{4.5000,12.5000,3.2500}'::numeric[]) WITH ORDINALITY AS l(product_id, name, unit_price, quantity, modifiers, notes, station_id, line_total, n) ORDER BY l.n;
INSERT INTO order_events (order_id, event, payload, actor_id) VALUES (:oid, 'items_added', '{"count": 3}'::jsonb, '$user');
SELECT dining_option, COALESCE(discount_total, 0) AS discount_total FROM orders WHERE id = :oid;
$(bench_pricing_settings_sql)
SELECT product_id, name, unit_price, quantity, is_comp, discount FROM order_items WHERE order_id = :oid AND status NOT IN ('voided', 'cancelled') ORDER BY created_at, id;
UPDATE orders SET subtotal = '20.2500', discount_total = '0.0000', service_charge = '0.0000', tax_total = '1.7200', packaging_fee = '0.5000', rounding = '0.0000', total = '22.4700', updated_at = now() WHERE id = :oid;
COMMIT;
SQL
  bench_order_view_sql
  bench_session_sql
  bench_session_sql
  cat <<SQL
BEGIN;
SELECT status, request_hash, response::text AS response FROM idempotency_keys WHERE key = 'pgb-' || :oid AND endpoint = 'payments.capture' AND user_id = '$user' FOR UPDATE;
INSERT INTO idempotency_keys (key, user_id, endpoint, request_hash, status) VALUES ('pgb-' || :oid, '$user', 'payments.capture', '0c2b1b2f6a1f0e5f1ad7e4b0ab0c8a3f0c7e0b3fd0cb5d3c9cbe0d0f9b1e2a3c', 'processing');
SELECT total, paid_amount, status FROM orders WHERE id = :oid FOR UPDATE;
INSERT INTO payments (branch_id, order_id, idempotency_key, method, amount, tip, change_due, status, reference, split_group, payer_label, received_by) VALUES ($branch, :oid, 'pgb-' || :oid, 'cash', '22.4700'::numeric, '0.0000'::numeric, '27.5300'::numeric, 'completed', NULL, NULL::uuid, NULL, '$user') RETURNING id::text;
UPDATE orders SET paid_amount = '22.4700'::numeric, status = CASE WHEN true THEN 'completed' ELSE status END, closed_at = CASE WHEN true THEN now() ELSE closed_at END, updated_at = now() WHERE id = :oid;
INSERT INTO outbox_events (branch_id, topic, aggregate_id, payload) VALUES (NULL, 'payment.completed', :oid, ('{"order_id": "' || :oid || '","amount": 22.47,"method": "cash"}')::jsonb);
INSERT INTO outbox_events (branch_id, topic, aggregate_id, payload) VALUES (NULL, 'order.paid', :oid, ('{"order_id": "' || :oid || '","total": 22.47}')::jsonb);
INSERT INTO audit_log (actor_id, action, entity_type, entity_id, before, after, ip) VALUES ('$user', 'payment.capture', 'order', :oid, '{"paid_before": 0}'::jsonb, '{"amount": 22.47,"method": "cash"}'::jsonb, '127.0.0.1');
UPDATE idempotency_keys SET status = 'completed', response = '{"id": "x","change_due": 27.53,"new_paid": 22.47,"payment_status": "paid","total": 22.47}'::jsonb WHERE key = 'pgb-' || :oid;
COMMIT;
SQL
} > "$BENCH_TMP/sale.sql"

echo "server RSS before: $(rss_kib) KiB"
for c in 1 32; do
  t=$(( c < 8 ? c : 8 ))
  echo "== $c terminals: POST /orders, POST /orders/{id}/items (3 lines), POST /orders/{id}/fire, POST /orders/{id}/payments (cash 30, tendered 50)"
  echo -n "  server:  "
  "$BUILD_DIR/bench_roundtrip" "$BASE" "$token" "$csrf" "$c" "${DURATION%s}" "$items" "$payment" | tee "$BENCH_TMP/server.txt"
  echo -n "  pgbench, the sale's $(grep -c . "$BENCH_TMP/sale.sql") statements per script run: "
  pgbench_latency "$BENCH_TMP/sale.sql" "$c" "$t" | tee "$BENCH_TMP/pgb.txt"
  bench_sale_ratio "$BENCH_TMP/server.txt" "$BENCH_TMP/pgb.txt"
done
echo "server RSS after the sales: $(rss_kib) KiB"

echo "== GET /payments/ledger?day= over 100,000 payments (30 days, about 3,333 a day)"
q "INSERT INTO orders (branch_id, order_no, dining_option, status, customer_name, subtotal, total, paid_amount)
   SELECT (SELECT id FROM branches LIMIT 1), 'L-' || i, 'takeaway', 'completed', 'Ledger', 1000, 1000, 1000
     FROM generate_series(1, 1000) AS i"
q "INSERT INTO payments (branch_id, order_id, idempotency_key, method, amount, received_by, created_at)
   SELECT (SELECT id FROM branches LIMIT 1), o.id, 'ledger-' || i, (ARRAY['cash','card','wallet','house_account'])[1 + i % 4],
          1 + (i % 50), '$user', date_trunc('day', now()) - make_interval(days => i % 30) + make_interval(secs => i % 86000)
     FROM generate_series(1, 100000) AS i
     JOIN LATERAL (SELECT id FROM orders WHERE order_no = 'L-' || (1 + i % 1000)) o ON true"
q "ANALYZE payments"
day=$(q "SELECT to_char(now() - interval '3 days', 'YYYY-MM-DD')")
echo "  payments: $(q 'SELECT count(*) FROM payments'), on $day: $(q "SELECT count(*) FROM payments WHERE created_at::date = '$day'")"
lo=$(python3 -c "import time,sys; print(int(time.mktime(time.strptime(sys.argv[1], '%Y-%m-%d'))))" "$day")
hi=$(python3 -c "import time,sys; t=time.strptime(sys.argv[1], '%Y-%m-%d'); print(int(time.mktime((t.tm_year, t.tm_mon, t.tm_mday + 1, 0, 0, 0, 0, 0, -1))))" "$day")
{
  bench_session_sql
  cat <<SQL
SELECT to_char('$day'::date, 'YYYY-MM-DD');
SELECT method, received_by::text AS received_by, count(*) AS count, sum(amount) AS amount FROM payments WHERE created_at >= to_timestamp($lo::bigint) AND created_at < to_timestamp($hi::bigint) GROUP BY method, received_by ORDER BY method;
SQL
} > "$BENCH_TMP/ledger.sql"
for c in 1 32; do
  t=$(( c < 8 ? c : 8 ))
  echo -n "  server, $c connections:  "
  wrk -t"$t" -c"$c" -d"$DURATION" --latency -H "Cookie: mrv_session=$token" "$BASE/api/v1/payments/ledger?day=$day" | wrk_summary
  echo -n "  pgbench, $c clients:     "
  pgbench_latency "$BENCH_TMP/ledger.sql" "$c" "$t"
done
echo "server RSS after: $(rss_kib) KiB, peak $(peak_kib) KiB"
