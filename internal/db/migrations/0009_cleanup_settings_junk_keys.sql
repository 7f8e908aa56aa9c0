-- No setting lives under the literal keys "key" and "value": a settings save
-- sent as {"key": ..., "value": ...} is stored under the key it names.
-- Remove any rows that were stored under those two names instead.

DELETE FROM settings WHERE key IN ('key','value');
