#!/usr/bin/env bash
# The catalogue and stock pages in headless Chromium over 500 products and 1,000 ingredient rows: each
# page chunk's gzip size, the time to a loaded /products and /inventory, and the time to fill an
# ingredient picker by paging the overview 200 rows at a time, beside psql running the one query that
# reads those rows at once. Needs a built client and server (MRV_BUILD_DIR, default build/).
BENCH_TOOLS="psql node"
. "$(dirname "$0")/lib.sh"
[ -x "$BUILD_DIR/mirevo" ] || die "no server at $BUILD_DIR/mirevo (build first)"
RUNS=${RUNS:-20}
bench_start
echo "cores: $(nproc), build: $BUILD_DIR"

# 500 products in 10 categories; 1,000 ingredients, each held at one of 4 locations.
psql "$DB_URL" -q -v ON_ERROR_STOP=1 <<'SQL' >/dev/null
INSERT INTO categories (branch_id, name) SELECT b.id, 'Category ' || g FROM branches b, generate_series(1, 10) g;
INSERT INTO products (branch_id, category_id, name, sku, price, cost)
SELECT b.id, c.id, 'Product ' || lpad(g::text, 4, '0'), 'SKU-' || g, 5 + g % 20, 1 + g % 7
  FROM branches b, generate_series(1, 500) g
  JOIN (SELECT id, row_number() OVER (ORDER BY name) - 1 AS k FROM categories) c ON c.k = g % 10;
INSERT INTO inventory_locations (branch_id, name) SELECT b.id, 'Location ' || g FROM branches b, generate_series(1, 4) g;
INSERT INTO ingredients (branch_id, name, unit, reorder_point, avg_cost)
SELECT b.id, 'Ingredient ' || lpad(g::text, 4, '0'), 'kg', 5, 1 + g % 9 FROM branches b, generate_series(1, 1000) g;
INSERT INTO inventory_balances (ingredient_id, location_id, on_hand)
SELECT i.id, l.id, 10
  FROM (SELECT id, row_number() OVER (ORDER BY name) AS n FROM ingredients) i
  JOIN (SELECT id, row_number() OVER (ORDER BY name) - 1 AS k FROM inventory_locations) l ON l.k = i.n % 4;
ANALYZE;
SQL
echo "seeded: $(psql "$DB_URL" -Atc "SELECT count(*) FROM products") products, $(psql "$DB_URL" -Atc \
  "SELECT count(*) FROM ingredients i LEFT JOIN inventory_balances b ON b.ingredient_id = i.id") overview rows"

# The browser's side: chunk sizes, page loads and the picker, as JSON on one line.
out="$BENCH_TMP/browser.json"
(cd "$ROOT/web" && MRV_BENCH_BASE="$BASE" MRV_BENCH_PASSWORD=bench-owner-pass MRV_BENCH_ASSETS="$BUILD_DIR/web-dist/assets" \
  MRV_BENCH_OUT="$out" RUNS="$RUNS" npx vitest run --config vitest.measure.config.ts e2e/pages.measure.ts >"$BENCH_TMP/vitest.log" 2>&1) \
  || { cat "$BENCH_TMP/vitest.log" >&2; die "the browser measurement failed"; }

# psql's side: the overview's statement for every row at once, RUNS times in one session.
{
  echo '\timing on'
  for _ in $(seq 1 "$RUNS"); do cat <<'SQL'
SELECT i.id::text AS id, i.name, i.sku, i.category, i.unit, i.reorder_point::text, i.avg_cost::text,
       i.supplier_id::text, s.name, i.image_url, b.location_id::text, l.name,
       COALESCE(b.on_hand::text, '0'), COALESCE(b.reserved::text, '0'), COALESCE(b.in_transit::text, '0'),
       (SELECT max(pr.received_at) FROM purchase_receipts pr JOIN purchase_receipt_items pri ON pri.receipt_id = pr.id
         WHERE pri.ingredient_id = i.id)::text,
       (SELECT min(x.expires_at) FROM inventory_batches x WHERE x.ingredient_id = i.id AND x.quantity > 0)::text
  FROM ingredients i
  LEFT JOIN inventory_balances b ON b.ingredient_id = i.id
  LEFT JOIN inventory_locations l ON l.id = b.location_id
  LEFT JOIN suppliers s ON s.id = i.supplier_id
 WHERE i.branch_id = (SELECT id FROM branches ORDER BY created_at, id LIMIT 1)
 ORDER BY i.name, i.id, b.location_id;
SQL
  done
} | psql "$DB_URL" -q -o /dev/null 2>&1 | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p' > "$BENCH_TMP/psql.ms"

node - "$out" "$BENCH_TMP/psql.ms" <<'JS'
const fs = require('node:fs');
const [out, psqlFile] = process.argv.slice(2);
const b = JSON.parse(fs.readFileSync(out, 'utf8'));
const q = (xs, p) => { const s = [...xs].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.ceil(p * s.length) - 1)]; };
const fmt = (xs) => `p50 ${q(xs, 0.5).toFixed(1)} ms  p99 ${q(xs, 0.99).toFixed(1)} ms  (${xs.length} runs)`;
console.log('== page chunks (gzip -9 bytes: the page\'s own chunk, and with the chunks it imports beyond the entry)');
for (const [name, s] of Object.entries(b.chunks)) console.log(`  ${name.padEnd(18)} ${String(s.own).padStart(6)}  ${String(s.withImports).padStart(6)}`);
console.log('== new document to the loaded list (rows drawn), 1440 px');
for (const [path, xs] of Object.entries(b.loads)) console.log(`  ${path.padEnd(12)} ${fmt(xs)}`);
const psql = fs.readFileSync(psqlFile, 'utf8').trim().split('\n').map(Number);
console.log(`== filling an ingredient picker: ${b.pickerRows} rows, ${b.pickerRequests} requests of 200`);
console.log(`  paging over HTTP (fetch loop in the page) ${fmt(b.picker)}`);
console.log(`  the Waste dialog's picker drawn           ${fmt(b.pickerUI)}`);
console.log(`  psql, the one query                       ${fmt(psql)}`);
console.log(`  ratio paging / psql: p50 ${(q(b.picker, 0.5) / q(psql, 0.5)).toFixed(1)}x  p99 ${(q(b.picker, 0.99) / q(psql, 0.99)).toFixed(1)}x`);
JS
