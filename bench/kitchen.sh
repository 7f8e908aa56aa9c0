#!/usr/bin/env bash
# The kitchen: a fire of three lines over two stations whose recipes consume stock, at 1 and 32
# terminals (each its own order), beside pgbench running the same statements; GET /kitchen/tickets with
# 200 open tickets, then with 10,000 completed ones in the table, beside pgbench of the same reads and
# of the unwindowed list that reads each ticket's lines on its own; how many screens polling every
# 10 s one server carries; the pickup board over a year of orders; the server's memory.
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
cmake --build "$BUILD_DIR" --target bench_orders >/dev/null
bench_start
echo "cores: $(nproc)"
bench_sign_in
token=$TOKEN csrf=$CSRF user=$ADMIN_ID

branch=$(q "SELECT id FROM branches ORDER BY created_at, id LIMIT 1")
grill=$(q "INSERT INTO kitchen_stations (branch_id, name, sort_order) VALUES ('$branch', 'Grill', 1) RETURNING id")
bar=$(q "INSERT INTO kitchen_stations (branch_id, name, sort_order) VALUES ('$branch', 'Bar', 2) RETURNING id")
loc=$(q "INSERT INTO inventory_locations (branch_id, name) VALUES ('$branch', 'Store') RETURNING id")
# One ingredient per product, each in one batch large enough for the whole run.
declare -A product ingredient batch
for p in Burger:grill:12.5:0.2 Fries:grill:3.25:0.3 Lemonade:bar:4.5:0.1; do
  IFS=: read -r name station price need <<<"$p"
  sid=$([ "$station" = grill ] && echo "$grill" || echo "$bar")
  product[$name]=$(q "INSERT INTO products (branch_id, name, price, station_id) VALUES ('$branch', '$name', $price, '$sid') RETURNING id")
  ingredient[$name]=$(q "INSERT INTO ingredients (branch_id, name, unit) VALUES ('$branch', '$name stock', 'kg') RETURNING id")
  batch[$name]=$(q "INSERT INTO inventory_batches (ingredient_id, location_id, quantity, unit_cost, received_at, source_type) VALUES ('${ingredient[$name]}', '$loc', 100000000, 2, now(), 'purchase_receipt') RETURNING id")
  q "INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ('${ingredient[$name]}', '$loc', 100000000)"
  recipe=$(q "INSERT INTO recipes (product_id, version, is_current) VALUES ('${product[$name]}', 1, TRUE) RETURNING id")
  q "INSERT INTO recipe_items (recipe_id, ingredient_id, quantity, unit, yield_pct) VALUES ('$recipe', '${ingredient[$name]}', $need, 'kg', 0)"
done
p1=${product[Burger]} p2=${product[Fries]} p3=${product[Lemonade]}
body="{\"dining_option\":\"takeaway\",\"customer_name\":\"Bench\",\"items\":[{\"product_id\":\"$p1\",\"quantity\":2},{\"product_id\":\"$p2\",\"quantity\":1},{\"product_id\":\"$p3\",\"quantity\":1}]}"

# One line's stock: its recipe, the check that it was not consumed yet, then per recipe line the
# settings, the batches locked, the batch and balance lowered and the issue movement.
consume() {
  local name=$1 line=$2 qty=$3
  cat <<SQL
SELECT ri.ingredient_id::text AS ingredient_id, ri.quantity::text AS quantity, ri.unit, ri.yield_pct::text AS yield_pct FROM recipe_items ri JOIN recipes r ON r.id = ri.recipe_id WHERE r.product_id = '${product[$name]}' AND r.is_current;
SELECT EXISTS (SELECT 1 FROM stock_movements WHERE kind = 'issue' AND reference_type = 'order_item' AND reference_id = :$line);
SELECT value::text FROM settings WHERE key = 'inventory_settings' LIMIT 1;
SELECT id::text AS id, location_id::text AS location_id, quantity::text AS quantity, unit_cost::text AS unit_cost FROM inventory_batches WHERE ingredient_id = '${ingredient[$name]}' AND quantity > 0 AND NOT is_blocked AND (expires_at IS NULL OR expires_at >= CURRENT_DATE) ORDER BY expires_at ASC NULLS LAST, received_at ASC, id ASC FOR UPDATE;
UPDATE inventory_batches SET quantity = quantity - $qty::numeric WHERE id = '${batch[$name]}' AND quantity >= $qty::numeric;
INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ('${ingredient[$name]}', '$loc', -$qty::numeric) ON CONFLICT (ingredient_id, location_id) DO UPDATE SET on_hand = inventory_balances.on_hand + -$qty::numeric, updated_at = now();
INSERT INTO stock_movements (branch_id, ingredient_id, location_id, batch_id, kind, quantity, unit_cost, reference_type, reference_id, reverses_id, reason, created_by) VALUES ((SELECT id FROM branches ORDER BY created_at, id LIMIT 1), '${ingredient[$name]}', '$loc', '${batch[$name]}', 'issue', -$qty::numeric, 2::numeric, 'order_item', :$line, NULL, 'consumption', '$user');
SQL
}
# POST /orders then POST /orders/{id}/fire, statement for statement. The three line ids come from one
# aggregate row (pgbench keeps one row per \gset) where the server reads the same rows as a list;
# the line ids travel as parameters, as the server's do.
{
  bench_session_sql
  cat <<SQL
BEGIN;
SQL
  bench_pricing_settings_sql
  bench_line_sql "$p1"
  bench_line_sql "$p2"
  bench_line_sql "$p3"
  cat <<SQL
SELECT nextval('seq_order_takeaway'::regclass) AS n \gset
INSERT INTO orders (branch_id, order_no, dining_option, status, customer_name, guest_count, server_id, source, subtotal, discount_total, service_charge, tax_total, packaging_fee, rounding, total, paid_amount, tax_snapshot, service_snapshot) VALUES ((SELECT id FROM branches ORDER BY created_at, id LIMIT 1), 'PGB-' || :n, 'takeaway', 'open', 'Bench', 1, '$user', 'walk_in', '32.7500', '0.0000', '0.0000', '2.7800', '0.5000', '0.0000', '36.0300', 0, '[]'::jsonb, '{}'::jsonb) RETURNING id AS oid \gset
INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, modifiers, notes, status, station_id, line_total, created_by) SELECT :oid::uuid, l.product_id, l.name, l.unit_price, l.quantity, l.modifiers, NULLIF(l.notes, ''), 'new', NULLIF(l.station_id, '')::uuid, l.line_total, '$user' FROM unnest('{$p1,$p2,$p3}'::uuid[], '{Burger,Fries,Lemonade}'::text[], '{12.5,3.25,4.5}'::numeric[], '{2,1,1}'::numeric[], '{"[]","[]","[]"}'::jsonb[], '{"","",""}'::text[], '{$grill,$grill,$bar}'::text[], '{25,3.25,4.5}'::numeric[]) WITH ORDINALITY AS l(product_id, name, unit_price, quantity, modifiers, notes, station_id, line_total, n) ORDER BY l.n;
INSERT INTO outbox_events (branch_id, topic, aggregate_id, payload) VALUES (NULL, 'order.created', :oid, jsonb_build_object('order_id', :oid::text));
INSERT INTO audit_log (actor_id, action, entity_type, entity_id, before, after, ip) VALUES ('$user', 'order.created', 'order', :oid, NULL, '{"total": 36.03}'::jsonb, '127.0.0.1');
INSERT INTO order_events (order_id, event, payload, actor_id) VALUES (:oid, 'created', '{}'::jsonb, '$user');
COMMIT;
SQL
  bench_order_view_sql
  bench_session_sql
  cat <<SQL
SELECT (array_agg(id ORDER BY created_at, id))[1] AS l1, (array_agg(id ORDER BY created_at, id))[2] AS l2, (array_agg(id ORDER BY created_at, id))[3] AS l3 FROM order_items WHERE order_id = :oid AND fired_at IS NULL AND status IN ('new', 'sent') \gset
BEGIN;
SELECT status, response::text AS response FROM idempotency_keys WHERE key = 'fire-' || :oid::text AND endpoint = 'orders.fire' AND user_id = '$user' FOR UPDATE;
INSERT INTO idempotency_keys (key, user_id, endpoint, request_hash, status) VALUES ('fire-' || :oid::text, '$user', 'orders.fire', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855', 'processing');
SELECT status, fired_at FROM orders WHERE id = :oid FOR UPDATE;
SELECT id, product_id, name, quantity, modifiers::text AS modifiers, notes, station_id FROM order_items WHERE order_id = :oid AND fired_at IS NULL AND status IN ('new', 'sent') ORDER BY created_at, id;
INSERT INTO kitchen_tickets (branch_id, order_id, station_id, status, priority, fired_at, created_at) VALUES ((SELECT id FROM branches ORDER BY created_at, id LIMIT 1), :oid, '$grill', 'new', 'normal', now(), now()) RETURNING id AS t1 \gset
WITH sent AS (INSERT INTO kitchen_ticket_items (ticket_id, order_item_id, name, quantity, modifiers, notes) SELECT :t1::uuid, i.id, i.name, i.quantity, i.modifiers, i.notes FROM unnest(ARRAY[:l1::uuid, :l2::uuid]) WITH ORDINALITY AS l(id, n) JOIN order_items i ON i.id = l.id ORDER BY l.n RETURNING order_item_id) UPDATE order_items SET status = 'sent', fired_at = now(), updated_at = now() WHERE id IN (SELECT order_item_id FROM sent);
INSERT INTO kitchen_tickets (branch_id, order_id, station_id, status, priority, fired_at, created_at) VALUES ((SELECT id FROM branches ORDER BY created_at, id LIMIT 1), :oid, '$bar', 'new', 'normal', now(), now()) RETURNING id AS t2 \gset
WITH sent AS (INSERT INTO kitchen_ticket_items (ticket_id, order_item_id, name, quantity, modifiers, notes) SELECT :t2::uuid, i.id, i.name, i.quantity, i.modifiers, i.notes FROM unnest(ARRAY[:l3::uuid]) WITH ORDINALITY AS l(id, n) JOIN order_items i ON i.id = l.id ORDER BY l.n RETURNING order_item_id) UPDATE order_items SET status = 'sent', fired_at = now(), updated_at = now() WHERE id IN (SELECT order_item_id FROM sent);
SQL
  echo "SELECT b.id FROM inventory_batches b WHERE b.ingredient_id IN (SELECT ri.ingredient_id FROM recipe_items ri JOIN recipes r ON r.id = ri.recipe_id WHERE r.product_id = ANY('{$p1,$p2,$p3}'::uuid[]) AND r.is_current) ORDER BY b.id FOR UPDATE OF b;"
  consume Burger l1 0.4
  consume Fries l2 0.3
  consume Lemonade l3 0.1
  cat <<SQL
UPDATE orders SET status = 'in_kitchen', fired_at = COALESCE(fired_at, now()), updated_at = now() WHERE id = :oid;
INSERT INTO outbox_events (branch_id, topic, aggregate_id, payload) VALUES (NULL, 'order.fired', :oid, jsonb_build_object('order_id', :oid::text, 'items', 3));
INSERT INTO audit_log (actor_id, action, entity_type, entity_id, before, after, ip) VALUES ('$user', 'order.fired', 'order', :oid, '{"status": "open"}'::jsonb, '{"status": "in_kitchen"}'::jsonb, '127.0.0.1');
INSERT INTO order_events (order_id, event, payload, actor_id) VALUES (:oid, 'fired', '{"items": 3}'::jsonb, '$user');
UPDATE idempotency_keys SET status = 'completed', response = jsonb_build_object('order_id', :oid::text) WHERE key = 'fire-' || :oid::text;
COMMIT;
SQL
  bench_order_view_sql
} > "$BENCH_TMP/fire.sql"

echo "server RSS before: $(rss_kib) KiB"
for c in 1 32; do
  t=$(( c < 8 ? c : 8 ))
  echo "== $c terminals: POST /orders (3 lines) then POST /orders/{id}/fire (2 tickets, 3 lines of stock)"
  echo -n "  server:  "
  "$BUILD_DIR/bench_orders" fire "$BASE" "$token" "$csrf" "$c" "${DURATION%s}" "$body"
  echo -n "  pgbench, the pair's $(grep -c . "$BENCH_TMP/fire.sql") statements per script run: "
  pgbench_latency "$BENCH_TMP/fire.sql" "$c" "$t"
done
echo "  fired so far: $(q "SELECT count(*) FROM kitchen_tickets") tickets; stock left of Burger: $(q "SELECT quantity FROM inventory_batches WHERE id = '${batch[Burger]}'")"

# The screens' list: what GET /kitchen/tickets runs (session check, the list, the lines of all).
list_sql() {
  bench_session_sql
  cat <<SQL
SELECT k.id, k.order_id, o.order_no, k.station_id, s.name AS station_name, k.status, k.priority, k.allergy, k.fired_at, k.started_at, k.ready_at, o.dining_option, t.name AS table_name, o.customer_name, o.guest_count, round(extract(epoch FROM now() - k.fired_at))::bigint AS elapsed_sec FROM kitchen_tickets k JOIN orders o ON o.id = k.order_id LEFT JOIN kitchen_stations s ON s.id = k.station_id LEFT JOIN tables t ON t.id = o.table_id WHERE k.branch_id = (SELECT id FROM branches ORDER BY created_at, id LIMIT 1) AND k.status <> 'cancelled' AND (k.status <> 'completed' OR k.fired_at > now() - interval '24 hours') ORDER BY k.fired_at, k.id;
SELECT ticket_id, id, name, quantity, modifiers::text AS modifiers, notes FROM kitchen_ticket_items WHERE ticket_id = ANY('{$(q "SELECT string_agg(k.id::text, ',') FROM kitchen_tickets k WHERE k.status <> 'cancelled' AND (k.status <> 'completed' OR k.fired_at > now() - interval '24 hours')")}'::uuid[]) ORDER BY ticket_id, id;
SQL
}
# The list as first written: every ticket but cancelled ones, and one read of lines per ticket.
unwindowed_sql() {
  bench_session_sql
  echo "SELECT k.id, k.order_id, o.order_no, k.station_id, s.name AS station_name, k.status, k.priority, k.allergy, k.fired_at, k.started_at, k.ready_at, o.dining_option, t.name AS table_name, o.customer_name, o.guest_count, round(extract(epoch FROM now() - k.fired_at))::bigint AS elapsed_sec FROM kitchen_tickets k JOIN orders o ON o.id = k.order_id LEFT JOIN kitchen_stations s ON s.id = k.station_id LEFT JOIN tables t ON t.id = o.table_id WHERE k.branch_id = (SELECT id FROM branches ORDER BY created_at, id LIMIT 1) AND k.status <> 'cancelled' ORDER BY k.fired_at, k.id;"
  q "SELECT id FROM kitchen_tickets WHERE status <> 'cancelled' ORDER BY fired_at, id" |
    awk '{print "SELECT id, name, quantity, modifiers::text AS modifiers, notes FROM kitchen_ticket_items WHERE ticket_id = '"'"'" $1 "'"'"' ORDER BY id;"}'
}
list_round() {
  local label=$1
  echo "== GET /kitchen/tickets, $label ($(curl -fs -b "mrv_session=$token" "$BASE/api/v1/kitchen/tickets" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["data"]))') tickets answered)"
  list_sql > "$BENCH_TMP/list.sql"
  for c in 1 32; do
    t=$(( c < 8 ? c : 8 ))
    echo -n "  server, $c connections: "
    wrk -t"$t" -c"$c" -d"$DURATION" --latency -H "Cookie: mrv_session=$token" "$BASE/api/v1/kitchen/tickets" | wrk_summary
    echo -n "  pgbench, the same $(grep -c . "$BENCH_TMP/list.sql") statements, $c clients: "
    pgbench_latency "$BENCH_TMP/list.sql" "$c" "$t"
  done
}

# 200 open tickets of 100 orders, two lines each, with the orders fired above completed and moved a
# day back out of the window.
q "UPDATE kitchen_tickets SET status = 'completed', fired_at = now() - interval '2 days'"
q "WITH o AS (INSERT INTO orders (branch_id, order_no, dining_option, status, customer_name, subtotal, total)
              SELECT '$branch', 'KO-' || i, 'takeaway', 'in_kitchen', 'Guest ' || i, 20, 20 FROM generate_series(1, 100) i RETURNING id),
        k AS (INSERT INTO kitchen_tickets (branch_id, order_id, station_id, status, fired_at)
              SELECT '$branch', o.id, CASE WHEN s = 1 THEN '$grill'::uuid ELSE '$bar'::uuid END,
                     CASE WHEN s = 1 THEN 'new' ELSE 'preparing' END, now() - make_interval(secs => random() * 3600)
                FROM o, generate_series(1, 2) s RETURNING id, order_id)
   INSERT INTO kitchen_ticket_items (ticket_id, order_item_id, name, quantity, modifiers)
   SELECT k.id, (SELECT id FROM order_items LIMIT 1), 'Dish ' || n, 1, '[{\"group\": \"Size\", \"option\": \"Large\", \"price_delta\": 2}]'
     FROM k, generate_series(1, 2) n"
q "ANALYZE"
list_round "200 open tickets, $(q "SELECT count(*) FROM kitchen_tickets WHERE status = 'completed'") completed before today"

# Fill up to 10,000 completed tickets over the last 30 days, two lines each.
have=$(q "SELECT count(*) FROM kitchen_tickets WHERE status = 'completed'")
more=$(( have < 10000 ? 10000 - have : 0 ))
q "WITH k AS (INSERT INTO kitchen_tickets (branch_id, order_id, station_id, status, fired_at)
              SELECT '$branch', (SELECT id FROM orders WHERE order_no = 'KO-' || (1 + i % 100)), '$grill', 'completed',
                     now() - make_interval(days => 1 + i % 30)
                FROM generate_series(1, $more) i RETURNING id)
   INSERT INTO kitchen_ticket_items (ticket_id, order_item_id, name, quantity, modifiers)
   SELECT k.id, (SELECT id FROM order_items LIMIT 1), 'Dish ' || n, 1, '[]' FROM k, generate_series(1, 2) n"
q "ANALYZE"
list_round "200 open tickets, $(q "SELECT count(*) FROM kitchen_tickets WHERE status = 'completed'") completed"
unwindowed_sql > "$BENCH_TMP/unwindowed.sql"
echo -n "  pgbench, the unwindowed list reading lines per ticket ($(grep -c . "$BENCH_TMP/unwindowed.sql") statements), 1 client: "
pgbench_latency "$BENCH_TMP/unwindowed.sql" 1 1

# The pickup board over a year of orders at 300 a day, two in five taken away or delivered. A takeaway
# order paid before the kitchen finishes stays ready_for_pickup for good: one in ten of them here. The
# server's read windows on the order's last change; pgbench runs it beside the same read windowed on
# creation (as the board was), on the last change without the board's index, and the repricing update
# of one order with and without that index (an index on updated_at keeps every order update from being
# a heap-only one).
board_sql() {
  bench_session_sql
  echo "SELECT o.id AS order_id, o.order_no, o.customer_name, o.status, o.pickup_time::text AS pickup_time, o.delivery_eta::text AS delivery_eta, u.display_name AS driver_name, o.total::text AS total FROM orders o LEFT JOIN users u ON u.id = o.driver_id WHERE o.dining_option IN ('takeaway', 'delivery') AND o.status IN ('ready_for_pickup', 'ready_for_delivery', 'out_for_delivery', 'preparing', 'ready') AND o.$1 > now() - interval '24 hours' ORDER BY o.created_at, o.id;"
}
q "INSERT INTO orders (branch_id, order_no, dining_option, status, customer_name, subtotal, total, created_at, updated_at, opened_at)
   SELECT '$branch', 'YR-' || i, CASE i % 5 WHEN 0 THEN 'takeaway' WHEN 1 THEN 'delivery' ELSE 'dine_in' END,
          CASE WHEN i % 50 = 0 THEN 'ready_for_pickup' ELSE 'completed' END, 'Guest', 20, 20, at, at + interval '20 minutes', at
     FROM generate_series(1, 109500) i, LATERAL (SELECT now() - interval '1 day' - make_interval(secs => (109500 - i) * 288) AS at) t"
# Today's: 20 of the orders in the kitchen above are ready.
q "UPDATE orders SET status = 'ready_for_pickup', updated_at = now() WHERE id IN (SELECT id FROM orders WHERE order_no LIKE 'KO-%' ORDER BY order_no LIMIT 20)"
q "ANALYZE orders"
echo "== GET /kitchen/pickup-board ($(curl -fs -b "mrv_session=$token" "$BASE/api/v1/kitchen/pickup-board" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["data"]))') rows answered; $(q "SELECT count(*) FROM orders WHERE status = 'ready_for_pickup' AND updated_at < now() - interval '1 day'") left ready_for_pickup before today)"
for w in updated_at created_at; do board_sql "$w" > "$BENCH_TMP/board-$w.sql"; done
for c in 1 32; do
  t=$(( c < 8 ? c : 8 ))
  echo -n "  server, $c connections: "
  wrk -t"$t" -c"$c" -d"$DURATION" --latency -H "Cookie: mrv_session=$token" "$BASE/api/v1/kitchen/pickup-board" | wrk_summary
  echo -n "  pgbench, the same $(grep -c . "$BENCH_TMP/board-updated_at.sql") statements, $c clients: "
  pgbench_latency "$BENCH_TMP/board-updated_at.sql" "$c" "$t"
  echo -n "  pgbench, windowed on creation instead, $c clients: "
  pgbench_latency "$BENCH_TMP/board-created_at.sql" "$c" "$t"
done
reprice_sql="$BENCH_TMP/reprice.sql"
cat > "$reprice_sql" <<SQL
\set n random(1, 109500)
UPDATE orders SET subtotal = subtotal + 1, total = total + 1, updated_at = now() WHERE order_no = 'YR-' || :n;
SQL
q "CREATE INDEX bench_orders_no ON orders (order_no)"
echo -n "  pgbench, one order's repricing update, 8 clients, with the board's index: "
pgbench_latency "$reprice_sql" 8 8
q "DROP INDEX idx_orders_pickup_board"
echo -n "  pgbench, the board windowed on the last change without its index, 1 client: "
pgbench_latency "$BENCH_TMP/board-updated_at.sql" 1 1
echo -n "  pgbench, one order's repricing update, 8 clients, without the board's index: "
pgbench_latency "$reprice_sql" 8 8
q "CREATE INDEX idx_orders_pickup_board ON orders (updated_at) WHERE dining_option IN ('takeaway', 'delivery') AND status IN ('ready_for_pickup', 'ready_for_delivery', 'out_for_delivery', 'preparing', 'ready')"

# A screen polls the tickets and the stations every 10 s.
echo "== screens polling GET /kitchen/tickets and GET /kitchen/stations every 10 s, 32 connections"
rt=$(wrk -t8 -c32 -d"$DURATION" --latency -H "Cookie: mrv_session=$token" "$BASE/api/v1/kitchen/tickets" | wrk_summary)
rs=$(wrk -t8 -c32 -d"$DURATION" --latency -H "Cookie: mrv_session=$token" "$BASE/api/v1/kitchen/stations" | wrk_summary)
echo "  tickets: $rt"
echo "  stations: $rs"
python3 -c 'import sys; t, s = float(sys.argv[1]), float(sys.argv[2]); print("  screens one server carries at capacity: %d" % (10 / (1 / t + 1 / s)))' "${rt%% *}" "${rs%% *}"
echo "server RSS after: $(rss_kib) KiB, peak $(peak_kib) KiB"
