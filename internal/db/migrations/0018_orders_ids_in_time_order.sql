-- An order's id starts with the time it was made, in milliseconds (the layout of a version 7 uuid), the
-- rest random. The lines, payments and tickets of a window's orders, looked up by order in their
-- indexes, then sit side by side there instead of one to a page across the whole history: a month's
-- reports read what the month holds, however long the history. Ids made before keep their places.
-- In PL/pgSQL: an SQL function as a column default would be planned again at every statement.
CREATE OR REPLACE FUNCTION uuid_at(at TIMESTAMPTZ, tail UUID) RETURNS UUID
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
  b BYTEA := uuid_send(tail);
BEGIN
  b := overlay(b PLACING substring(int8send(floor(extract(epoch FROM at) * 1000)::bigint) FROM 3) FROM 1 FOR 6);
  b := set_byte(b, 6, (get_byte(b, 6) & 15) | 112);
  b := set_byte(b, 8, (get_byte(b, 8) & 63) | 128);
  RETURN encode(b, 'hex')::uuid;
END $$;

ALTER TABLE orders ALTER COLUMN id SET DEFAULT uuid_at(clock_timestamp(), gen_random_uuid());
