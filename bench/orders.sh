#!/usr/bin/env bash
# Order taking: a creation (three lines, one with options) followed by its view, at 1 and 32 terminals
# (more than the pool's 20 connections), beside pgbench running the same statements; the repricing of
# orders of 1, 10 and 50 lines; the order list searched over 100,000 orders; the server's memory.
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
cmake --build "$BUILD_DIR" --target bench_orders >/dev/null
bench_start
echo "cores: $(nproc)"
bench_sign_in
token=$TOKEN csrf=$CSRF user=$ADMIN_ID
hash=$(printf '%s' "$token" | sha256sum | cut -d' ' -f1)

# Three products; the second has a required size and a choice of extras.
p1=$(q "INSERT INTO products (branch_id, name, price) SELECT id, 'Lemonade', 4.5 FROM branches LIMIT 1 RETURNING id")
p2=$(q "INSERT INTO products (branch_id, name, price) SELECT id, 'Burger', 12.5 FROM branches LIMIT 1 RETURNING id")
p3=$(q "INSERT INTO products (branch_id, name, price) SELECT id, 'Fries', 3.25 FROM branches LIMIT 1 RETURNING id")
g1=$(q "INSERT INTO modifier_groups (branch_id, name, required, min_select, max_select) SELECT id, 'Size', true, 1, 1 FROM branches LIMIT 1 RETURNING id")
g2=$(q "INSERT INTO modifier_groups (branch_id, name, max_select) SELECT id, 'Extras', 3 FROM branches LIMIT 1 RETURNING id")
o1=$(q "INSERT INTO modifier_options (group_id, name, price_delta) VALUES ('$g1', 'Large', 2) RETURNING id")
o2=$(q "INSERT INTO modifier_options (group_id, name, price_delta) VALUES ('$g2', 'Cheese', 0.75) RETURNING id")
q "INSERT INTO product_modifier_groups (product_id, group_id, sort_order) VALUES ('$p2', '$g1', 0), ('$p2', '$g2', 1)"
body=$(cat <<JSON
{"dining_option":"takeaway","customer_name":"Bench","items":[{"product_id":"$p1","quantity":2},
 {"product_id":"$p2","quantity":1,"notes":"no onions","modifiers":[{"group_id":"$g1","option_id":"$o1"},{"group_id":"$g2","option_id":"$o2"}]},
 {"product_id":"$p3","quantity":1}]}
JSON
)

# The statements of one session check, as each request runs it.
session_check() {
  cat <<SQL
SELECT s.id, s.user_id, extract(epoch FROM s.expires_at)::float8 AS expires FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = '$hash' AND s.revoked_at IS NULL AND s.expires_at > now() AND u.is_active;
SELECT DISTINCT p.code FROM user_roles ur JOIN role_permissions rp ON rp.role_id = ur.role_id JOIN permissions p ON p.id = rp.permission_id WHERE ur.user_id = '$user';
SELECT r.name FROM user_roles ur JOIN roles r ON r.id = ur.role_id WHERE ur.user_id = '$user' ORDER BY r.name;
SELECT id, username, display_name, branch_id, password_hash, is_active FROM users WHERE id = '$user';
SQL
}
# POST /orders and GET /orders/{id}: what the server runs for the pair, statement for statement (the JSON
# texts have a blank after each colon, which pgbench would otherwise read as a variable).
{
  session_check
  cat <<SQL
BEGIN;
SQL
  bench_pricing_settings_sql
  bench_line_sql "$p1"
  bench_line_sql "$p2"
  echo "SELECT id, group_id, name, price_delta, out_of_stock FROM modifier_options WHERE id = ANY('{$o1,$o2}'::uuid[]);"
  bench_line_sql "$p3"
  cat <<SQL
SELECT nextval('seq_order_takeaway'::regclass) AS n \gset
INSERT INTO orders (branch_id, order_no, dining_option, status, table_id, customer_id, customer_name, customer_phone, guest_count, server_id, source, pickup_time, delivery_address, delivery_notes, delivery_eta, driver_id, subtotal, discount_total, service_charge, tax_total, packaging_fee, rounding, total, paid_amount, tax_snapshot, service_snapshot, note, kitchen_note) VALUES ((SELECT id FROM branches ORDER BY created_at, id LIMIT 1), 'PGB-' || :n, 'takeaway', 'open', NULL, NULL, 'Bench', NULL, 1, '$user', 'walk_in', NULL, NULL, NULL, NULL, NULL, '27.5000', '0.0000', '0.0000', '2.3400', '0.5000', '0.0000', '30.3400', 0, '[{"id": "tax-sales-01","name": "Sales Tax","rate": 8.5,"type": "exclusive","applies_to": ["dine_in","takeaway","delivery"]}]'::jsonb, '{"enabled": true,"name": "Service Charge","rate": 10,"amount": null,"applies_to": ["dine_in"],"taxable": false}'::jsonb, NULL, NULL) RETURNING id AS oid \gset
INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, modifiers, notes, status, station_id, line_total, created_by) SELECT :oid, l.product_id, l.name, l.unit_price, l.quantity, l.modifiers, NULLIF(l.notes, ''), 'new', NULLIF(l.station_id, '')::uuid, l.line_total, '$user' FROM unnest('{$p1,$p2,$p3}'::uuid[], '{Lemonade,Burger,Fries}'::text[], '{4.5000,15.2500,3.2500}'::numeric[], '{2.0000,1.0000,1.0000}'::numeric[], ARRAY['[]', '[{"group": "Size","option": "Large","price_delta": 2},{"group": "Extras","option": "Cheese","price_delta": 0.75}]', '[]']::jsonb[], '{"","no onions",""}'::text[], '{"","",""}'::text[], '{9.0000,15.2500,3.2500}'::numeric[]) WITH ORDINALITY AS l(product_id, name, unit_price, quantity, modifiers, notes, station_id, line_total, n) ORDER BY l.n;
INSERT INTO outbox_events (branch_id, topic, aggregate_id, payload) VALUES (NULL, 'order.created', :oid, ('{"order_id": "' || :oid || '","order_no": "PGB-' || :n || '"}')::jsonb);
INSERT INTO audit_log (actor_id, action, entity_type, entity_id, before, after, ip) VALUES ('$user', 'order.created', 'order', :oid, NULL, ('{"order_no": "PGB-' || :n || '","total": 30.34}')::jsonb, '127.0.0.1');
INSERT INTO order_events (order_id, event, payload, actor_id) VALUES (:oid, 'created', ('{"order_no": "PGB-' || :n || '"}')::jsonb, '$user');
COMMIT;
SQL
  session_check
  bench_order_view_sql
} > "$BENCH_TMP/pair.sql"

echo "server RSS before: $(rss_kib) KiB"
for c in 1 32; do
  t=$(( c < 8 ? c : 8 ))
  echo "== $c terminals: POST /orders (3 lines, one with 2 options) then GET /orders/{id}"
  echo -n "  server:  "
  "$BUILD_DIR/bench_orders" pair "$BASE" "$token" "$csrf" "$c" "${DURATION%s}" "$body"
  echo -n "  pgbench, the pair's $(grep -c . "$BENCH_TMP/pair.sql") statements per script run: "
  pgbench_latency "$BENCH_TMP/pair.sql" "$c" "$t"
done

echo "== repricing: PUT /orders/{id}/items (lock, change the line, reprice every line, answer the view)"
for n in 1 10 50; do
  lines=$(python3 -c "import json,sys; print(json.dumps([{'product_id': sys.argv[1]}] * int(sys.argv[2])))" "$p1" "$n")
  id=$(curl -fs -H 'Content-Type: application/json' -H "X-CSRF-Token: $csrf" -b "mrv_session=$token; mrv_csrf=$csrf" \
         -d "{\"dining_option\":\"takeaway\",\"items\":$lines}" "$BASE/api/v1/orders" | python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["id"])')
  item=$(q "SELECT id FROM order_items WHERE order_id = '$id' ORDER BY created_at, id LIMIT 1")
  echo -n "  $n lines: "
  "$BUILD_DIR/bench_orders" put "$BASE" "$token" "$csrf" "$id" "$item" 300
done

echo "== GET /orders?q= over 100,000 orders"
q "INSERT INTO orders (branch_id, order_no, dining_option, status, customer_name, server_id, subtotal, total, created_at, opened_at)
   SELECT (SELECT id FROM branches LIMIT 1), 'H-' || i, (ARRAY['dine_in','takeaway','delivery'])[1 + i % 3], 'completed',
          (ARRAY['Rana','Omar','Layla','Sami','Noor','Yusuf','Hana','Karim'])[1 + i % 8] || ' ' || (i % 997),
          '$user', 20, 23.7, now() - make_interval(mins => i), now() - make_interval(mins => i)
     FROM generate_series(1, 100000) AS i"
q "ANALYZE orders"
echo "  orders: $(q 'SELECT count(*) FROM orders')"
for term in "" "layla 42" "TKW" "nothing-matches"; do
  enc=$(python3 -c 'import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$term")
  matches=$(curl -fs -b "mrv_session=$token" "$BASE/api/v1/orders?q=$enc&per_page=1" | python3 -c 'import json,sys; print(json.load(sys.stdin)["total"])')
  for c in 1 32; do
    t=$(( c < 8 ? c : 8 ))
    echo -n "  q=\"$term\" ($matches matching), $c connections: "
    wrk -t"$t" -c"$c" -d"$DURATION" --latency -H "Cookie: mrv_session=$token" "$BASE/api/v1/orders?q=$enc" | wrk_summary
  done
done
echo "server RSS after: $(rss_kib) KiB, peak $(peak_kib) KiB"
