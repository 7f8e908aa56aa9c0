#!/usr/bin/env bash
# The outbox drained: EVENTS committed at once (no stream open), the time until the dispatcher has
# broadcast and marked them all, in events per second, beside pgbench running the dispatcher's two
# statements (read 200, mark them) over the same rows. MRV_BENCH_SERVER picks another server binary.
. "$(dirname "$0")/lib.sh"
EVENTS=${EVENTS:-50000}
bench_start
echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
publish() {
  q "INSERT INTO outbox_events (topic, aggregate_id, payload)
     SELECT 'order.held', 'o-' || i, jsonb_build_object('order_id', 'o-' || i, 'status', 'held')
       FROM generate_series(1, $EVENTS) AS i" >/dev/null
}
left() { q "SELECT count(*) FROM outbox_events WHERE published_at IS NULL"; }

publish
start=$(date +%s.%N)
until [ "$(left)" = 0 ]; do sleep 0.05; done
end=$(date +%s.%N)
span=$(q "SELECT extract(epoch FROM max(published_at) - min(published_at)) FROM outbox_events")
python3 -c "import sys; n, a, b, s = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]); \
print(f'  server:  {n} events drained in {b - a:.2f} s: {n / (b - a):.0f} events/s (first to last mark {s:.2f} s)')" \
  "$EVENTS" "$start" "$end" "$span"

# The same rows again for pgbench: one script run is one pass of 200.
q "UPDATE outbox_events SET published_at = NULL, attempts = 0" >/dev/null
q "VACUUM ANALYZE outbox_events" >/dev/null
cat > "$BENCH_TMP/drain.sql" <<'SQL'
SELECT string_agg(id::text, ',') AS ids FROM (SELECT id, topic, aggregate_id, payload::text AS payload FROM outbox_events WHERE published_at IS NULL ORDER BY id LIMIT 200) s \gset
UPDATE outbox_events SET published_at = now(), attempts = attempts + 1 WHERE id = ANY('{:ids}'::bigint[]) AND published_at IS NULL;
SQL
passes=$(( (EVENTS + 199) / 200 ))
start=$(date +%s.%N)
(cd "$BENCH_TMP" && pgbench -n -M simple -f drain.sql -c 1 -t "$passes" >"$BENCH_TMP/pgb.out" 2>&1) || { cat "$BENCH_TMP/pgb.out" >&2; die "pgbench failed"; }
end=$(date +%s.%N)
[ "$(left)" = 0 ] || die "pgbench left $(left) rows unmarked"
python3 -c "import sys; n, a, b = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]); \
print(f'  pgbench: {n} events marked in {b - a:.2f} s: {n / (b - a):.0f} events/s (read 200, mark them in one statement)')" \
  "$EVENTS" "$start" "$end"
