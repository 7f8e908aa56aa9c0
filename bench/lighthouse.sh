#!/usr/bin/env bash
# Lighthouse's performance, accessibility and best-practices scores, with its mobile defaults, for the
# sign-in page, the dashboard, the point of sale and the waiter's tables, signed in as the owner over a
# few tables and products. Lighthouse is not a dependency of the project: install it by hand
# (npm i -E lighthouse@12.2.3 in a folder of your own) and name its binary in LIGHTHOUSE. It drives
# Debian's Chromium (CHROME_PATH, default /usr/bin/chromium). Needs a built server (MRV_BUILD_DIR,
# default build/). RUNS runs per page; the median score is printed.
BENCH_TOOLS="psql node curl"
. "$(dirname "$0")/lib.sh"
[ -x "${LIGHTHOUSE:-}" ] || die "set LIGHTHOUSE to a lighthouse binary (npm i -E lighthouse@12.2.3)"
[ -x "$BUILD_DIR/mirevo" ] || die "no server at $BUILD_DIR/mirevo (build first)"
export CHROME_PATH=${CHROME_PATH:-/usr/bin/chromium}
RUNS=${RUNS:-3}
bench_start
echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg), build: $BUILD_DIR"

psql "$DB_URL" -q -v ON_ERROR_STOP=1 <<'SQL' >/dev/null
WITH f AS (INSERT INTO floors (branch_id, name) SELECT id, 'Main' FROM branches RETURNING id),
     s AS (INSERT INTO sections (floor_id, name) SELECT id, 'Hall' FROM f RETURNING id)
INSERT INTO tables (section_id, name, capacity) SELECT s.id, 'T' || g, 4 FROM s, generate_series(1, 12) g;
INSERT INTO categories (branch_id, name) SELECT b.id, 'Category ' || g FROM branches b, generate_series(1, 4) g;
INSERT INTO products (branch_id, category_id, name, price, cost)
SELECT b.id, c.id, 'Product ' || g, 5 + g % 20, 1 + g % 7
  FROM branches b, generate_series(1, 40) g
  JOIN (SELECT id, row_number() OVER (ORDER BY name) - 1 AS k FROM categories) c ON c.k = g % 4;
SQL
bench_sign_in
headers="$BENCH_TMP/headers.json"
printf '{"Cookie": "mrv_session=%s; mrv_csrf=%s"}' "$TOKEN" "$CSRF" > "$headers"

for path in /login /dashboard /pos /waiter/tables; do
  for run in $(seq 1 "$RUNS"); do
    extra=()
    [ "$path" = /login ] || extra=(--extra-headers="$headers")
    "$LIGHTHOUSE" "$BASE$path" "${extra[@]}" --quiet --output=json --output-path="$BENCH_TMP/lh-$run.json" \
      --only-categories=performance,accessibility,best-practices \
      --chrome-flags="--headless=new --no-sandbox --disable-gpu --no-first-run --disable-background-networking --disable-component-update --disable-sync --disable-quic" \
      || die "lighthouse failed on $path"
  done
  node - "$path" "$BENCH_TMP" "$RUNS" <<'JS'
const fs = require('node:fs');
const [path, dir, runs] = process.argv.slice(2);
const reports = Array.from({ length: Number(runs) }, (_, i) => JSON.parse(fs.readFileSync(`${dir}/lh-${i + 1}.json`, 'utf8')));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const score = (id) => Math.round(100 * median(reports.map((r) => r.categories[id].score)));
const metric = (id) => Math.round(median(reports.map((r) => r.audits[id].numericValue)));
const failed = [...new Set(reports.flatMap((r) => Object.values(r.audits).filter((a) => a.score !== null && a.score < 1
  && ['accessibility', 'best-practices'].some((c) => r.categories[c].auditRefs.some((x) => x.id === a.id && x.weight > 0))).map((a) => a.id)))];
console.log(`${path.padEnd(16)} performance ${score('performance')}  accessibility ${score('accessibility')}  best-practices ${score('best-practices')}`
  + `  (FCP ${metric('first-contentful-paint')} ms, LCP ${metric('largest-contentful-paint')} ms, TBT ${metric('total-blocking-time')} ms)`
  + (failed.length ? `\n${' '.repeat(17)}failing: ${failed.join(', ')}` : ''));
JS
done
