#!/usr/bin/env bash
# The waiter's handheld in headless Chromium on a 390 × 844 touch screen: the waiter chunks' gzip size,
# the time from a tap on a line's "+" to the updated quantity (median of RUNS), beside the same PUT
# made with fetch from the page and pgbench running, for one client, the session check and the order
# view's reads that the PUT's answer carries; and the requests of a whole round at a table. Needs a built client and server
# (MRV_BUILD_DIR, default build/).
BENCH_TOOLS="psql pgbench node"
. "$(dirname "$0")/lib.sh"
[ -x "$BUILD_DIR/mirevo" ] || die "no server at $BUILD_DIR/mirevo (build first)"
RUNS=${RUNS:-10}
DURATION=${DURATION:-5}
bench_start
echo "cores: $(nproc), build: $BUILD_DIR, runs: $RUNS"
bench_sign_in

# A menu of 60 products, one with two option groups; two tables, one carrying an order of one line.
psql "$DB_URL" -q -v ON_ERROR_STOP=1 <<'SQL' >/dev/null
INSERT INTO kitchen_stations (branch_id, name) SELECT id, 'Line' FROM branches;
INSERT INTO products (branch_id, name, price, station_id)
SELECT b.id, n, p, s.id FROM branches b, kitchen_stations s,
  (VALUES ('Bench Burger', 10), ('Bench Cola', 3), ('Bench Cake', 6)) AS v(n, p);
INSERT INTO products (branch_id, name, price, station_id)
SELECT b.id, 'Dish ' || lpad(g::text, 2, '0'), 5 + g % 9, s.id FROM branches b, kitchen_stations s, generate_series(1, 57) g;
INSERT INTO modifier_groups (branch_id, name, required, min_select, max_select, input_type)
SELECT id, 'Size', true, 1, 1, 'radio' FROM branches UNION ALL SELECT id, 'Extras', false, 0, 2, 'checkbox' FROM branches;
INSERT INTO modifier_options (group_id, name, price_delta, is_default, sort_order)
SELECT g.id, o.n, o.d, o.def, o.k FROM modifier_groups g,
  (VALUES ('Size', 'Regular', 0, false, 0), ('Size', 'Large', 2, false, 1), ('Extras', 'Cheese', 1, true, 0)) AS o(g, n, d, def, k)
 WHERE g.name = o.g;
INSERT INTO product_modifier_groups (product_id, group_id, sort_order)
SELECT p.id, g.id, CASE g.name WHEN 'Size' THEN 0 ELSE 1 END FROM products p, modifier_groups g WHERE p.name = 'Bench Burger';
WITH f AS (INSERT INTO floors (branch_id, name) SELECT id, 'Main' FROM branches RETURNING id)
INSERT INTO sections (floor_id, name) SELECT id, 'Hall' FROM f;
INSERT INTO tables (section_id, name, capacity, status) SELECT id, t, 4, 'available' FROM sections, (VALUES ('A1'), ('A2')) AS v(t);
SQL
table=$(psql "$DB_URL" -Atc "SELECT id FROM tables WHERE name = 'A1'")
round=$(psql "$DB_URL" -Atc "SELECT id FROM tables WHERE name = 'A2'")
cola=$(psql "$DB_URL" -Atc "SELECT id FROM products WHERE name = 'Bench Cola'")
order=$(curl -fs -b "mrv_session=$TOKEN; mrv_csrf=$CSRF" -H "X-CSRF-Token: $CSRF" -H 'Content-Type: application/json' \
  -d "{\"dining_option\":\"dine_in\",\"table_id\":\"$table\",\"guest_count\":2,\"items\":[{\"product_id\":\"$cola\",\"quantity\":1}]}" \
  "$BASE/api/v1/orders" | sed -n 's/.*"id":"\([0-9a-f-]\{36\}\)".*/\1/p' | head -n 1)
[ -n "$order" ] || die "could not open the order"

out="$BENCH_TMP/browser.json"
(cd "$ROOT/web" && MRV_BENCH_BASE="$BASE" MRV_BENCH_PASSWORD=bench-owner-pass MRV_BENCH_ASSETS="$BUILD_DIR/web-dist/assets" \
  MRV_BENCH_OUT="$out" MRV_BENCH_TABLE="$table" MRV_BENCH_ROUND_TABLE="$round" RUNS="$RUNS" \
  npx vitest run --config vitest.measure.config.ts e2e/waiter.measure.ts >"$BENCH_TMP/vitest.log" 2>&1) \
  || { cat "$BENCH_TMP/vitest.log" >&2; die "the browser measurement failed"; }

# The database's reads under each tap's answer: the session check and the order view the PUT answers.
{ bench_session_sql; bench_order_view_sql; } | sed "s/:oid/'$order'/g" > "$BENCH_TMP/view.sql"
pg=$(pgbench_latency view.sql 1 1)

node - "$out" "$pg" <<'JS'
const fs = require('node:fs');
const [out, pg] = process.argv.slice(2);
const b = JSON.parse(fs.readFileSync(out, 'utf8'));
const q = (xs, p) => { const s = [...xs].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.ceil(p * s.length) - 1)]; };
const fmt = (xs) => `p50 ${q(xs, 0.5).toFixed(1)} ms  p99 ${q(xs, 0.99).toFixed(1)} ms  (${xs.length} runs)`;
console.log('== waiter chunks (gzip -9 bytes: the page\'s own chunk, and with the chunks it imports beyond the first load)');
for (const [name, s] of Object.entries(b.chunks.pages)) console.log(`  ${name.padEnd(20)} ${String(s.own).padStart(6)}  ${String(s.withImports).padStart(6)}`);
console.log(`  every waiter chunk once: ${b.chunks.all} B of script, ${b.css} B of style`);
console.log('== tap on "+" to the updated quantity, 390 px touch');
console.log(`  through the page                      ${fmt(b.tap)}`);
console.log(`  the PUT alone with fetch              ${fmt(b.fetch)}`);
console.log(`  a tap that sends nothing (a tab)      ${fmt(b.local)}`);
console.log(`  pgbench, session check + order view:  ${pg.trim()}`);
console.log(`  ratio page / fetch: p50 ${(q(b.tap, 0.5) / q(b.fetch, 0.5)).toFixed(2)}x  p99 ${(q(b.tap, 0.99) / q(b.fetch, 0.99)).toFixed(2)}x`);
const reqs = Object.entries(b.round.requests).sort((x, y) => y[1] - x[1]);
const total = reqs.reduce((a, [, n]) => a + n, 0);
console.log(`== a whole round from one new document, by taps (open for 3, two items, send, a dessert, send, split payment, close): ${b.round.ms} ms, ${total} API requests, ${b.round.assets} asset files`);
for (const [k, n] of reqs) console.log(`  ${String(n).padStart(3)}  ${k}`);
JS
