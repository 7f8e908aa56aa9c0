#!/usr/bin/env python3
"""A pgbench script from PostgreSQL's statement log (log_statement = all, log_line_prefix '%p %d ').

Reads the log lines on standard input and writes the statements one database ran, in order, with their
parameters as literals. The order made in the logged run becomes the variable :oid (set by its INSERT),
its kitchen tickets :t1_id, ... (set by theirs), a number drawn on its own :n and its lines subqueries on :oid, so that every script
run works on a fresh order. The dispatcher's outbox statements are left out.
  statement-log.py <database> <order id> <order number> "<item id>=<product id> ..." "<ticket id>=<station id> ..."
"""
import re
import sys

db, order, order_no = sys.argv[1], sys.argv[2], sys.argv[3]
items = dict(p.split("=") for p in sys.argv[4].split())
tickets = dict(p.split("=") for p in sys.argv[5].split()) if len(sys.argv) > 5 else {}
numbered = False  # the number drawn by a statement of its own (:n), not by the order's insert
ticket_var = {station: f"t{n}" for n, (_, station) in enumerate(sorted(tickets.items()), 1)}
ticket_of = {tid: ticket_var[station] + "_id" for tid, station in tickets.items()}

records, current = [], None
for line in sys.stdin:
    m = re.match(r"^(\d+) (\S*) ([A-Z]+):  (.*)$", line.rstrip("\n"))
    if not m:
        if current is not None:
            current["text"] += "\n" + line.rstrip("\n")
        continue
    pid, dbname, level, text = m.groups()
    current = None
    if dbname != db:
        continue
    if level == "LOG" and re.match(r"(statement|execute [^:]+): ", text):
        current = {"pid": pid, "text": re.sub(r"^(statement|execute [^:]+): ", "", text), "params": {}}
        records.append(current)
    elif level == "DETAIL" and text.startswith("parameters: "):
        for r in reversed(records):
            if r["pid"] == pid:
                for n, v in re.findall(r"\$(\d+) = (NULL|'(?:[^']|'')*')", text):
                    r["params"][int(n)] = None if v == "NULL" else v[1:-1].replace("''", "'")
                break


def quote(text):
    # A colon before a name would read as a pgbench variable: such a text is cut there.
    pieces = re.split(r"(?<=:)(?=[A-Za-z0-9_])", text)
    lits = ["'" + p.replace("'", "''") + "'" for p in pieces]
    return lits[0] if len(lits) == 1 else "(" + " || ".join(lits) + ")"


def value(v):
    if v is None:
        return "NULL"
    if v == order:
        return ":oid"
    if numbered and v == order_no:
        return "(" + quote(order_no.rstrip("0123456789")) + " || :n::text)"
    if v in ticket_of:
        return ":" + ticket_of[v]
    if v in items:
        return f"(SELECT id FROM order_items WHERE order_id = :oid AND product_id = '{items[v]}')"
    ids = re.findall(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}", v)
    if v.startswith("{") and ids and all(i in items for i in ids):
        products = ",".join(items[i] for i in ids)
        return ("(SELECT array_agg(id ORDER BY created_at, id) FROM order_items WHERE order_id = :oid "
                f"AND product_id = ANY('{{{products}}}'::uuid[]))::text")
    if order in v:
        parts = v.split(order)
        return "(" + " || :oid::text || ".join(quote(p) for p in parts) + ")"
    return quote(v)


for r in records:
    sql = " ".join(r["text"].split())
    if re.search(r"FROM outbox_events WHERE published_at IS NULL", sql) or \
            sql.startswith("UPDATE outbox_events SET published_at"):
        continue
    params = r["params"]
    sql = re.sub(r"\$(\d+)\b", lambda m: value(params[int(m.group(1))]), sql)
    if re.match(r"SELECT nextval\(", sql):
        numbered = True
        sql += " AS n \\gset"
    elif re.match(r"INSERT INTO orders\b", sql):
        sql = re.sub(r"RETURNING id\b", "RETURNING id AS oid", sql) + " \\gset"
    elif re.match(r"WITH head AS \( INSERT INTO orders\b", sql):
        # the order's insert with the writes that go with it, answering the head's row
        sql = re.sub(r"SELECT \* FROM head$", "SELECT id AS oid FROM head", sql) + " \\gset"
    elif re.match(r"INSERT INTO kitchen_tickets\b", sql) and "RETURNING id" in sql:
        station = next((s for s in ticket_var if s in sql), None)
        sql += f" \\gset {ticket_var[station]}_" if station else ""
    else:
        sql += ";"
    print(sql)
