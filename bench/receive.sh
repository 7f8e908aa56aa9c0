#!/usr/bin/env bash
# POST /api/v1/purchases/{id}/receive of 20-line orders, each request on an order of its own, at 1 and 8
# concurrent terminals, beside pgbench running the statements of one receipt (the order's lock, the
# receipt and its lines, the received quantities and status, per line the batch, the average cost, the
# balance and the movement, the audit and outbox rows, and the order read back) in the same run.
# KEYED=1 sends an Idempotency-Key of its own with every request, as the receiving page does, and
# pgbench then also claims and completes the key.
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
KEYED=${KEYED:-0}
ORDERS=${ORDERS:-4000}        # per load phase of the server; more than it can receive in DURATION
INGREDIENTS=${INGREDIENTS:-200}
bench_start
echo "cores: $(nproc); 20 lines per order over $INGREDIENTS ingredients; a key per request: $KEYED"

bench_sign_in

# Sent orders of 20 distinct ingredients each, three sets: one per server phase and one for pgbench.
psql "$DB_URL" -q -v ON_ERROR_STOP=1 -v orders="$ORDERS" -v ingredients="$INGREDIENTS" <<'SQL'
INSERT INTO inventory_locations (branch_id, name) SELECT id, 'Bench Store' FROM branches LIMIT 1;
INSERT INTO ingredients (branch_id, name, unit, avg_cost)
SELECT b.id, 'bench-ing-' || g, 'kg', 2 FROM branches b, generate_series(1, :ingredients) g;
INSERT INTO suppliers (branch_id, name) SELECT id, 'Bench Supplier' FROM branches LIMIT 1;
CREATE TABLE bench_po AS SELECT g AS n, gen_random_uuid() AS id FROM generate_series(1, 3 * :orders) g;
INSERT INTO purchase_orders (id, branch_id, po_number, supplier_id, location_id, status, subtotal, total)
SELECT p.id, b.id, 'BENCH-' || p.n, s.id, l.id, 'sent', 500, 500
  FROM bench_po p, (SELECT id FROM branches LIMIT 1) b, suppliers s, inventory_locations l
 WHERE s.name = 'Bench Supplier' AND l.name = 'Bench Store';
INSERT INTO purchase_order_items (po_id, ingredient_id, quantity, unit, unit_cost, line_total)
SELECT p.id, i.id, 10, 'kg', 2.5, 25
  FROM bench_po p CROSS JOIN LATERAL (SELECT id FROM ingredients ORDER BY random() + p.n * 0 LIMIT 20) i;
ANALYZE;
SQL

# Request bodies: every line in full, in ingredient order (so receipts lock ingredients in one order).
bodies() {
  psql "$DB_URL" -At -F $'\t' -c "
    SELECT p.id, json_build_object('lines', json_agg(json_build_object('po_item_id', i.id, 'quantity', 10,
                                   'unit_cost', 2.5) ORDER BY i.ingredient_id))
      FROM bench_po p JOIN purchase_order_items i ON i.po_id = p.id
     WHERE p.n > $1 AND p.n <= $2 GROUP BY p.n, p.id ORDER BY p.n" > "$3"
}
bodies 0 "$ORDERS" "$BENCH_TMP/phase1.tsv"
bodies "$ORDERS" $((2 * ORDERS)) "$BENCH_TMP/phase2.tsv"

{ wrk_writes_lua 200 "answers: %d ok, %d not ok"; cat <<'LUA'; } > "$BENCH_TMP/receive.lua"
function init(args)
  local every = tonumber(os.getenv("RECEIVE_THREADS"))
  rows, at, ok, refused = {}, 1, 0, 0
  local i = 0
  for line in io.lines(os.getenv("RECEIVE_FILE")) do
    if i % every == tid then
      local id, body = line:match("^(%S+)\t(.*)$")
      table.insert(rows, { id, body })
    end
    i = i + 1
  end
  post_headers()
end
function request()
  -- Past the last order the same one is asked again and answered 409; counted below.
  local r = rows[at] or rows[#rows]
  if os.getenv("KEYED") == "1" then
    wrk.headers["Idempotency-Key"] = "rcv-" .. os.getenv("RECEIVE_THREADS") .. "-" .. tid .. "-" .. at
  end
  at = at + 1
  return wrk.format("POST", "/api/v1/purchases/" .. r[1] .. "/receive", nil, r[2])
end
LUA

# The same statements for pgbench, with one order's values read first.
cols=""
for k in $(seq 1 20); do cols="$cols, (array_agg(i.ingredient_id::text ORDER BY i.ingredient_id))[$k] AS i$k"; done
psql "$DB_URL" -q -v ON_ERROR_STOP=1 -c "
  CREATE TABLE bench_pg AS
  SELECT row_number() OVER () AS n, p.id::text AS po, p.location_id::text AS loc,
         '{' || string_agg(i.id::text, ',' ORDER BY i.ingredient_id) || '}' AS items,
         '{' || string_agg('10.0000', ',') || '}' AS qtys,
         json_agg(json_build_object('po_item_id', i.id, 'ingredient_id', i.ingredient_id, 'quantity', '10.0000',
                  'unit_cost', '2.500000', 'batch_no', '', 'expires_at', NULL, 'variance_reason', '')
                  ORDER BY i.ingredient_id)::text AS lines $cols
    FROM bench_po b JOIN purchase_orders p ON p.id = b.id JOIN purchase_order_items i ON i.po_id = p.id
   WHERE b.n > $((2 * ORDERS)) GROUP BY p.id;
  CREATE UNIQUE INDEX ON bench_pg (n);"
branch="(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)"
{
  echo "\\set n random(1, $ORDERS)"
  echo "\\set k random(1, 9223372036854775807)"
  echo "SELECT * FROM bench_pg WHERE n = :n \\gset"
  echo "BEGIN;"
  if [ "$KEYED" = 1 ]; then
    echo "SELECT status, request_hash, response::text AS response FROM idempotency_keys WHERE key = CAST(:k AS text) AND endpoint = 'purchases.receive' AND user_id = '$ADMIN_ID' FOR UPDATE;"
    echo "INSERT INTO idempotency_keys (key, user_id, endpoint, request_hash, status) VALUES (CAST(:k AS text), '$ADMIN_ID', 'purchases.receive', md5(CAST(:n AS text)), 'processing');"
  fi
  echo "SELECT status, location_id::text AS location_id FROM purchase_orders WHERE id = CAST(:po AS uuid) FOR UPDATE;"
  echo "SELECT nextval('seq_receipt') AS rn \\gset"
  echo "INSERT INTO purchase_receipts (branch_id, po_id, receipt_no, notes, created_by) VALUES ($branch, CAST(:po AS uuid), 'RCP-2025-' || CAST(:rn AS text), NULL, '$ADMIN_ID') RETURNING id::text AS receipt \\gset"
  echo "SELECT id::text, ingredient_id::text FROM purchase_order_items WHERE po_id = CAST(:po AS uuid);"
  echo "UPDATE purchase_order_items i SET received_qty = i.received_qty + x.quantity FROM (SELECT u.id, sum(u.quantity) AS quantity FROM unnest(CAST(:items AS uuid[]), CAST(:qtys AS numeric[])) AS u(id, quantity) GROUP BY u.id) x WHERE i.id = x.id;"
  echo "INSERT INTO purchase_receipt_items (receipt_id, po_item_id, ingredient_id, quantity, unit_cost, batch_no, expires_at, variance, variance_reason) SELECT CAST(:receipt AS uuid), x.po_item_id, x.ingredient_id, x.quantity, x.unit_cost, NULLIF(x.batch_no, ''), x.expires_at, 0, NULLIF(x.variance_reason, '') FROM jsonb_to_recordset(CAST(:lines AS jsonb)) AS x(po_item_id uuid, ingredient_id uuid, quantity numeric, unit_cost numeric, batch_no text, expires_at date, variance_reason text);"
  echo "UPDATE purchase_orders p SET status = CASE WHEN EXISTS (SELECT 1 FROM purchase_order_items i WHERE i.po_id = p.id AND i.received_qty < i.quantity) THEN 'partially_received' ELSE 'fully_received' END, version = version + 1, updated_at = now() WHERE p.id = CAST(:po AS uuid) RETURNING status;"
  for k in $(seq 1 20); do
    echo "INSERT INTO inventory_batches (ingredient_id, location_id, batch_no, quantity, unit_cost, received_at, expires_at, source_type) VALUES (CAST(:i$k AS uuid), CAST(:loc AS uuid), NULL, 10.0000, 2.500000, now(), NULL, 'purchase_receipt') RETURNING id::text AS batch \\gset"
    echo "SELECT avg_cost::text FROM ingredients WHERE id = CAST(:i$k AS uuid) FOR NO KEY UPDATE;"
    echo "SELECT COALESCE(sum(on_hand), 0)::text FROM inventory_balances WHERE ingredient_id = CAST(:i$k AS uuid);"
    echo "UPDATE ingredients SET avg_cost = 2.400000, updated_at = now() WHERE id = CAST(:i$k AS uuid);"
    echo "INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES (CAST(:i$k AS uuid), CAST(:loc AS uuid), 10.0000) ON CONFLICT (ingredient_id, location_id) DO UPDATE SET on_hand = inventory_balances.on_hand + 10.0000, updated_at = now();"
    echo "INSERT INTO stock_movements (branch_id, ingredient_id, location_id, batch_id, kind, quantity, unit_cost, reference_type, reference_id, reverses_id, reason, created_by) VALUES ($branch, CAST(:i$k AS uuid), CAST(:loc AS uuid), CAST(:batch AS uuid), 'receipt', 10.0000, 2.500000, 'inventory_receive', NULL, NULL, 'received stock', '$ADMIN_ID');"
  done
  echo "INSERT INTO audit_log (actor_id, action, entity_type, entity_id, before, after, ip) VALUES ('$ADMIN_ID', 'inventory.receive', 'inventory', NULL, NULL, '{\"lines\":20}', '127.0.0.1');"
  echo "INSERT INTO outbox_events (branch_id, topic, aggregate_id, payload) VALUES (NULL, 'purchase.received', CAST(:po AS text), json_build_object('po_id', CAST(:po AS text), 'status', 'fully_received')::jsonb);"
  echo "INSERT INTO audit_log (actor_id, action, entity_type, entity_id, before, after, ip) VALUES ('$ADMIN_ID', 'purchase.receive', 'purchase_order', CAST(:po AS text), '{\"status\":\"sent\"}', '{\"status\":\"fully_received\"}', '127.0.0.1');"
  [ "$KEYED" = 1 ] && echo "UPDATE idempotency_keys SET status = 'completed', response = CAST('null' AS jsonb) WHERE key = CAST(:k AS text);"
  echo "COMMIT;"
  echo "SELECT p.id::text AS id, p.po_number, p.supplier_id::text, s.name, p.location_id::text, l.name, p.status, to_char(p.order_date, 'YYYY-MM-DD'), to_char(p.expected_date, 'YYYY-MM-DD'), p.payment_terms, p.notes, p.subtotal::text, p.tax_total::text, p.total::text FROM purchase_orders p LEFT JOIN suppliers s ON s.id = p.supplier_id LEFT JOIN inventory_locations l ON l.id = p.location_id WHERE p.id = CAST(:po AS uuid);"
  echo "SELECT i.id::text, i.ingredient_id::text, g.name, i.quantity::text, i.unit, i.unit_cost::text, i.tax_pct::text, i.received_qty::text, i.line_total::text FROM purchase_order_items i LEFT JOIN ingredients g ON g.id = i.ingredient_id WHERE i.po_id = CAST(:po AS uuid) ORDER BY i.id;"
} > "$BENCH_TMP/receive.sql"

echo "server RSS idle: $(rss_kib) KiB"
phase=1
for c in 1 8; do
  echo "== $c terminals"
  echo -n "  POST /purchases/{id}/receive  "
  out=$(RECEIVE_FILE="$BENCH_TMP/phase$phase.tsv" RECEIVE_THREADS=$c KEYED=$KEYED SESSION=$TOKEN CSRF=$CSRF \
        wrk -t"$c" -c"$c" -d"$DURATION" --latency -s "$BENCH_TMP/receive.lua" "$BASE")
  printf '%s\n' "$out" | wrk_summary
  echo "  $(printf '%s\n' "$out" | grep '^answers:')"
  echo -n "  pgbench, the same statements: "
  pgbench_latency receive.sql "$c" "$c"
  phase=$((phase + 1))
done
echo "server RSS after load: $(rss_kib) KiB, peak $(peak_kib) KiB"
psql "$DB_URL" -Atc "SELECT 'stock rows: ' || (SELECT count(*) FROM inventory_batches) || ' batches, ' ||
                            (SELECT count(*) FROM stock_movements) || ' movements'"
