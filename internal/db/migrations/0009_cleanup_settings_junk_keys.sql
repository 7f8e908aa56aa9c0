-- A save of the shape {"key": ..., "value": ...} is stored under the key it names; rows left under the
-- literal keys "key" and "value" by such saves are removed.

DELETE FROM settings WHERE key IN ('key','value');
