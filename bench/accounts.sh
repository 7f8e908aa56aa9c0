#!/usr/bin/env bash
# Supplier accounts. POST /api/v1/purchases/payments with three allocations, each request for one of 100
# suppliers and three of its open invoices under a key of its own, at 8 and 32 concurrent terminals,
# beside pgbench running the statements of one payment (the session check, the key's claim, the
# invoices' locks in id order, the payment, the three allocations with their invoice and ledger rows,
# the payment's ledger row, the audit row, the key's completion, and the payment read back by key) in
# the same run. Then GET /purchases/statement of a supplier with 100,000 ledger rows and GET
# /purchases/aging over 20,000 open invoices, each beside pgbench of the session check and the same
# queries, and the server's RSS.
. "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10s}
SUPPLIERS=${SUPPLIERS:-100}
INVOICES=${INVOICES:-20}          # open invoices per supplier that payments are spread over
LEDGER_ROWS=${LEDGER_ROWS:-100000}
AGING_INVOICES=${AGING_INVOICES:-20000}
bench_start
echo "cores: $(nproc); $SUPPLIERS suppliers, $INVOICES open invoices each"
bench_sign_in

# Invoices large enough that a run never pays one off, so that every request is accepted.
psql "$DB_URL" -q -v ON_ERROR_STOP=1 -v suppliers="$SUPPLIERS" -v invoices="$INVOICES" <<'SQL'
CREATE TABLE bench_sup AS SELECT g AS n, gen_random_uuid() AS id FROM generate_series(1, :suppliers) g;
INSERT INTO suppliers (id, branch_id, name) SELECT s.id, b.id, 'Bench Supplier ' || s.n FROM bench_sup s, (SELECT id FROM branches LIMIT 1) b;
INSERT INTO supplier_invoices (branch_id, internal_no, supplier_id, status, subtotal, total, due_date)
SELECT b.id, 'BENCH-INV-' || s.n || '-' || g, s.id, 'posted', 1000000000, 1000000000, CURRENT_DATE + 30
  FROM bench_sup s, generate_series(1, :invoices) g, (SELECT id FROM branches LIMIT 1) b;
CREATE TABLE bench_inv AS
SELECT s.n, array_agg(v.id::text ORDER BY v.internal_no) AS ids
  FROM bench_sup s JOIN supplier_invoices v ON v.supplier_id = s.id GROUP BY s.n;
CREATE UNIQUE INDEX ON bench_inv (n);
ANALYZE;
SQL
psql "$DB_URL" -At -F $'\t' -c "SELECT s.id, array_to_string(i.ids, ',') FROM bench_sup s JOIN bench_inv i USING (n) ORDER BY n" \
  > "$BENCH_TMP/suppliers.tsv"

{ wrk_writes_lua 201 "answers: %d created, %d not"; cat <<'LUA'; } > "$BENCH_TMP/pay.lua"
function init(args)
  suppliers, seq, ok, refused = {}, 0, 0, 0
  for line in io.lines(os.getenv("SUPPLIER_FILE")) do
    local id, list = line:match("^(%S+)\t(.*)$")
    local invoices = {}
    for inv in list:gmatch("[^,]+") do table.insert(invoices, inv) end
    table.insert(suppliers, { id = id, invoices = invoices })
  end
  math.randomseed(os.time() + tid * 7919)
  post_headers()
end
function request()
  local s = suppliers[math.random(#suppliers)]
  local n = #s.invoices
  local a = math.random(n)
  -- Three distinct invoices of the supplier, named in no particular order.
  local picks = { s.invoices[a], s.invoices[a % n + 1], s.invoices[(a + 1) % n + 1] }
  local allocs = {}
  for _, inv in ipairs(picks) do table.insert(allocs, '{"invoice_id":"' .. inv .. '","amount":1.25}') end
  local body = '{"supplier_id":"' .. s.id .. '","method":"bank","reference":"bench","amount":3.75,"allocations":[' ..
               table.concat(allocs, ",") .. ']}'
  seq = seq + 1
  wrk.headers["Idempotency-Key"] = os.getenv("PHASE") .. "-" .. tid .. "-" .. seq
  return wrk.format("POST", "/api/v1/purchases/payments", nil, body)
end
LUA

branch="(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)"
{
  bench_session_sql
  echo "\\set s random(1, $SUPPLIERS)"
  echo "\\set a random(1, $INVOICES)"
  echo "\\set b (:a % $INVOICES) + 1"
  echo "\\set c ((:a + 1) % $INVOICES) + 1"
  echo "SELECT s.id::text AS sup, i.ids[:a] AS i1, i.ids[:b] AS i2, i.ids[:c] AS i3, gen_random_uuid()::text AS k FROM bench_sup s JOIN bench_inv i USING (n) WHERE n = :s \\gset"
  echo "BEGIN;"
  echo "SELECT status, response::text AS response FROM idempotency_keys WHERE key = :k AND endpoint = 'supplier_payment.create' AND user_id = '$ADMIN_ID' FOR UPDATE;"
  echo "INSERT INTO idempotency_keys (key, user_id, endpoint, request_hash, status) VALUES (:k, '$ADMIN_ID', 'supplier_payment.create', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855', 'processing');"
  echo "SELECT id::text AS id, supplier_id::text AS supplier_id, status, total::text AS total, paid_amount::text AS paid_amount FROM supplier_invoices WHERE id = ANY(CAST('{' || :i1 || ',' || :i2 || ',' || :i3 || '}' AS uuid[])) ORDER BY id FOR UPDATE;"
  echo "INSERT INTO supplier_payments (branch_id, supplier_id, idempotency_key, method, amount, unapplied, reference, paid_at, status, created_by) VALUES ($branch, CAST(:sup AS uuid), :k, 'bank', 3.7500, 0.0000, 'bench', now(), 'posted', '$ADMIN_ID') RETURNING id::text AS pay \\gset"
  for k in 1 2 3; do
    echo "WITH a AS (INSERT INTO supplier_payment_allocations (payment_id, invoice_id, amount, created_by) VALUES (CAST(:pay AS uuid), CAST(:i$k AS uuid), 1.2500, '$ADMIN_ID') RETURNING invoice_id, amount), paid AS (UPDATE supplier_invoices v SET paid_amount = v.paid_amount + a.amount, status = CASE WHEN v.paid_amount + a.amount + 0.001 >= v.total THEN 'paid' ELSE 'partially_paid' END, version = v.version + 1 FROM a WHERE v.id = a.invoice_id AND v.status IN ('posted', 'partially_paid')) INSERT INTO supplier_ledger_entries (branch_id, supplier_id, kind, amount, reference_type, reference_id, note, created_by) SELECT $branch, CAST(:sup AS uuid), 'allocation', -a.amount, 'supplier_invoice', a.invoice_id, 'Payment allocation', '$ADMIN_ID' FROM a;"
  done
  echo "INSERT INTO supplier_ledger_entries (branch_id, supplier_id, kind, amount, reference_type, reference_id, note, created_by) VALUES ($branch, CAST(:sup AS uuid), 'payment', -0.0000, 'supplier_payment', CAST(:pay AS uuid), 'Supplier payment', '$ADMIN_ID');"
  echo "INSERT INTO audit_log (actor_id, action, entity_type, entity_id, before, after, ip) VALUES ('$ADMIN_ID', 'supplier_payment.create', 'supplier_payment', :pay, NULL, '{\"amount\":3.75}', '127.0.0.1');"
  echo "UPDATE idempotency_keys SET status = 'completed', response = json_build_object('id', CAST(:pay AS text))::jsonb WHERE key = :k;"
  echo "COMMIT;"
  echo "SELECT id::text FROM supplier_payments WHERE idempotency_key = :k;"
  echo "SELECT p.id::text AS id, p.supplier_id::text AS supplier_id, s.name AS supplier_name, p.method, p.amount::text AS amount, p.unapplied::text AS unapplied, p.reference, p.paid_at::text AS paid_at, p.status FROM supplier_payments p LEFT JOIN suppliers s ON s.id = p.supplier_id WHERE p.id = CAST(:pay AS uuid);"
  echo "SELECT id::text AS id, payment_id::text AS payment_id, invoice_id::text AS invoice_id, amount::text AS amount FROM supplier_payment_allocations WHERE payment_id = CAST(:pay AS uuid) ORDER BY created_at, id;"
} > "$BENCH_TMP/pay.sql"

echo "server RSS idle: $(rss_kib) KiB"
for c in 8 32; do
  echo "== $c terminals"
  echo -n "  POST /purchases/payments (3 allocations)  "
  out=$(SUPPLIER_FILE="$BENCH_TMP/suppliers.tsv" PHASE="c$c" SESSION=$TOKEN CSRF=$CSRF \
        wrk -t"$(( c < 8 ? c : 8 ))" -c"$c" -d"$DURATION" --latency -s "$BENCH_TMP/pay.lua" "$BASE")
  printf '%s\n' "$out" | wrk_summary
  echo "  $(printf '%s\n' "$out" | grep '^answers:')"
  echo -n "  pgbench, the session check and the same statements: "
  pgbench_latency pay.sql "$c" "$(( c < 8 ? c : 8 ))"
done
psql "$DB_URL" -Atc "SELECT 'payments: ' || (SELECT count(*) FROM supplier_payments) || ', allocations: ' ||
                            (SELECT count(*) FROM supplier_payment_allocations) || ', ledger rows: ' ||
                            (SELECT count(*) FROM supplier_ledger_entries) || ', balance of all: ' ||
                            (SELECT COALESCE(sum(amount), 0) FROM supplier_ledger_entries) || ' (payments only: −amount paid)'"
echo "server RSS after payments: $(rss_kib) KiB, peak $(peak_kib) KiB"

# A supplier with LEDGER_ROWS ledger rows over three years, and AGING_INVOICES open invoices due over a
# year either side of today, spread over the bench suppliers.
psql "$DB_URL" -q -v ON_ERROR_STOP=1 -v rows="$LEDGER_ROWS" -v aging="$AGING_INVOICES" <<'SQL'
INSERT INTO suppliers (branch_id, name) SELECT id, 'Bench Ledger Supplier' FROM branches LIMIT 1;
INSERT INTO supplier_ledger_entries (branch_id, supplier_id, kind, amount, reference_type, note, created_by, created_at)
SELECT b.id, s.id, CASE WHEN g % 3 = 0 THEN 'payment' ELSE 'invoice_posted' END,
       CASE WHEN g % 3 = 0 THEN -(g % 97) - 0.25 ELSE (g % 89) + 0.5 END,
       CASE WHEN g % 3 = 0 THEN 'supplier_payment' ELSE 'supplier_invoice' END, 'bench', u.id,
       now() - make_interval(mins => (:rows - g) * 15)
  FROM generate_series(1, :rows) g, (SELECT id FROM branches LIMIT 1) b,
       (SELECT id FROM suppliers WHERE name = 'Bench Ledger Supplier') s, (SELECT id FROM users WHERE username = 'admin') u;
INSERT INTO supplier_invoices (branch_id, internal_no, supplier_id, status, subtotal, total, paid_amount, due_date)
SELECT b.id, 'BENCH-AGE-' || g, s.id, CASE WHEN g % 2 = 0 THEN 'posted' ELSE 'partially_paid' END, 100 + g % 50, 100 + g % 50,
       CASE WHEN g % 2 = 0 THEN 0 ELSE 40 END, CASE WHEN g % 10 = 0 THEN NULL ELSE CURRENT_DATE + (g % 730) - 365 END
  FROM generate_series(1, :aging) g, (SELECT id FROM branches LIMIT 1) b,
       bench_sup s WHERE s.n = g % 100 + 1;
ANALYZE;
SQL
LEDGER_SUP=$(psql "$DB_URL" -Atc "SELECT id FROM suppliers WHERE name = 'Bench Ledger Supplier'")
cat > "$BENCH_TMP/get.lua" <<'LUA'
wrk.headers["Cookie"] = "mrv_session=" .. os.getenv("SESSION")
LUA
{ bench_session_sql; cat <<SQL; } > "$BENCH_TMP/statement.sql"
SELECT COALESCE(sum(amount), 0)::text FROM supplier_ledger_entries WHERE supplier_id = '$LEDGER_SUP' AND created_at < CAST('2000-01-01' AS date);
SELECT e.created_at::text AS date, e.kind, COALESCE(e.reference_type, '') AS reference, e.amount::text AS amount, u.display_name AS created_by FROM supplier_ledger_entries e LEFT JOIN users u ON u.id = e.created_by WHERE e.supplier_id = '$LEDGER_SUP' AND e.created_at >= CAST('2000-01-01' AS date) AND e.created_at < CAST('2099-12-31' AS date) + 1 ORDER BY e.id;
SQL
aging_sql=$(sed -n '/^inline const std::string kAging = R"sql($/,/^)sql";$/p' "$ROOT/internal/purchasing/sql.h" | sed '1d;$d' | tr '\n' ' ')
{ bench_session_sql; printf '%s;\n' "${aging_sql//\$1::uuid/CAST(NULL AS uuid)}"; } > "$BENCH_TMP/aging.sql"
bytes=$(curl -fs -H "Cookie: mrv_session=$TOKEN" "$BASE/api/v1/purchases/statement?supplier_id=$LEDGER_SUP" | wc -c)
rows=$(curl -fs -H "Cookie: mrv_session=$TOKEN" "$BASE/api/v1/purchases/aging" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["data"]))')
echo "statement of $LEDGER_ROWS rows: $bytes bytes; aging over $AGING_INVOICES invoices: $rows suppliers"
for c in 1 4; do
  echo "== $c terminals"
  echo -n "  GET /purchases/statement ($LEDGER_ROWS rows)  "
  SESSION=$TOKEN wrk -t"$c" -c"$c" -d"$DURATION" --latency -s "$BENCH_TMP/get.lua" \
    "$BASE/api/v1/purchases/statement?supplier_id=$LEDGER_SUP" | wrk_summary
  echo -n "  pgbench, the session check and the same two queries: "
  pgbench_latency statement.sql "$c" "$c"
  echo -n "  GET /purchases/aging ($AGING_INVOICES invoices)  "
  SESSION=$TOKEN wrk -t"$c" -c"$c" -d"$DURATION" --latency -s "$BENCH_TMP/get.lua" "$BASE/api/v1/purchases/aging" | wrk_summary
  echo -n "  pgbench, the session check and the same query: "
  pgbench_latency aging.sql "$c" "$c"
done
echo "server RSS after load: $(rss_kib) KiB, peak $(peak_kib) KiB"
