#!/usr/bin/env python3
"""Money that slips in at the edges, tried on a running server: amounts of a fraction of a cent in
payments, tips, tenders, refunds, discounts, weighed lines and the supplier accounts. Arguments: base
URL, session token, CSRF token, database URL. Prints one line per shape: name, 1 when it left a bill
or account that no payment in whole cents can settle (or figures that disagree, or a value that should
have been refused was taken), else 0, and what the server answered."""
import http.client
import json
import subprocess
import sys
import urllib.parse
import uuid
from decimal import Decimal, ROUND_CEILING

BASE, TOKEN, CSRF, DB_URL = sys.argv[1:5]
url = urllib.parse.urlsplit(BASE)
CENT = Decimal("0.01")


def q(sql):
    return subprocess.run(["psql", DB_URL, "-qAtX", "-v", "ON_ERROR_STOP=1", "-c", sql], check=True,
                          capture_output=True, text=True).stdout.strip()


def call(method, path, body=None):
    """(status, the answer's data or error, as decoded)."""
    c = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
    headers = {"Cookie": f"mrv_session={TOKEN}; mrv_csrf={CSRF}", "X-CSRF-Token": CSRF}
    if method != "GET":
        headers["Content-Type"] = "application/json"
        # Each write its own key: two equal legs of a split are two payments.
        headers["Idempotency-Key"] = str(uuid.uuid4())
    c.request(method, "/api/v1" + path, None if body is None else json.dumps(body), headers)
    r = c.getresponse()
    raw = r.read()
    c.close()
    try:
        doc = json.loads(raw) if raw else {}
    except ValueError:
        doc = {"raw": raw[:200].decode("utf-8", "replace")}
    if isinstance(doc, dict) and "data" in doc:
        doc = doc["data"]
    return r.status, doc


def ok(status):
    return 200 <= status < 300


def why(doc):
    if isinstance(doc, dict) and isinstance(doc.get("error"), dict):
        return " (" + str(doc["error"].get("message", ""))[:60] + ")"
    return ""


def d(v):
    return Decimal(str(v if v not in (None, "") else 0))


def subcent(v):
    return v != v.quantize(CENT)


BRANCH = q("SELECT id FROM branches ORDER BY created_at, id LIMIT 1")
# Bills of the lines alone: no tax, no packaging, no service charge (takeaway orders).
q("UPDATE settings SET value = '[]' WHERE key = 'taxes'")
q("UPDATE settings SET value = jsonb_set(value, '{packaging_fee}', '0') WHERE key = 'dining_options'")
STATION = q(f"INSERT INTO kitchen_stations (branch_id, name, sort_order) VALUES ('{BRANCH}', 'Cents', 1) RETURNING id")
products = {}


def product(price):
    if price not in products:
        products[price] = q(f"INSERT INTO products (branch_id, name, price, station_id) "
                            f"VALUES ('{BRANCH}', 'Cents {price}', {price}, '{STATION}') RETURNING id")
    return products[price]


def order(price, quantity=1, fire=True):
    st, o = call("POST", "/orders", {"dining_option": "takeaway", "customer_name": "Cents",
                                     "items": [{"product_id": product(price), "quantity": quantity}]})
    if not ok(st):
        sys.exit(f"an order could not be opened: {st} {o}")
    if fire:
        call("POST", f"/orders/{o['id']}/fire", {})
    return o["id"]


def due(oid):
    st, o = call("GET", f"/orders/{oid}")
    return d(o["total"]) - d(o["paid_amount"])


def card(oid, amount, tip=None):
    body = {"method": "card", "amount": amount}
    if tip is not None:
        body["tip"] = tip
    return call("POST", f"/orders/{oid}/payments", body)


def settle(oid):
    """1 when no card payment in whole cents brings the due to exactly 0, with what was tried."""
    left = due(oid)
    if left == 0:
        return 0, f"due {left}"
    if left < 0:
        return 1, f"due {left} (overpaid)"
    # The due itself when it is in cents; else the next cent up, the nearest a card can pay.
    amount = left.quantize(CENT, rounding=ROUND_CEILING)
    st, doc = card(oid, float(amount))
    after = due(oid)
    return (0 if after == 0 else 1), f"due {left}, card {amount} -> {st}{why(doc)}, due {after}"


rows = []


def row(name, flag, note):
    rows.append((name, flag, note))
    print(f"{name}\t{flag}\t{note}", flush=True)


# 1. A payment of half a cent on a fresh order.
o = order("10.00")
st, doc = card(o, 0.005)
flag, note = settle(o)
row("1 card 0.005", flag, f"pay 0.005 -> {st}{why(doc)}; {note}")

# 2. 23.71 split into two equal card legs.
o = order("23.71")
st1, doc1 = card(o, 11.855)
st2, doc2 = card(o, 11.855)
flag, note = settle(o)
row("2 split 23.71 as 2 x 11.855", flag, f"legs -> {st1}{why(doc1)}, {st2}{why(doc2)}; {note}")

# 3a. A tip of half a cent on a payment of the whole bill: the tip kept is no amount in cents.
o = order("10.00")
st, doc = card(o, 10.00, tip=0.005)
tip = d(q(f"SELECT coalesce(sum(tip), 0) FROM payments WHERE order_id = '{o}'"))
flag, note = settle(o)
row("3a tip 0.005", 1 if subcent(tip) or flag else 0, f"pay 10 tip 0.005 -> {st}{why(doc)}, tip kept {tip}; {note}")

# 3b. Cash of 10.00 handed as 10.005: the change is no amount in cents.
o = order("10.00")
st, doc = call("POST", f"/orders/{o}/payments", {"method": "cash", "amount": 10.00, "amount_tendered": 10.005})
change = d(q(f"SELECT coalesce(sum(change_due), 0) FROM payments WHERE order_id = '{o}'"))
flag, note = settle(o)
row("3b tender 10.005 for 10", 1 if subcent(change) or flag else 0,
    f"cash -> {st}{why(doc)}, change {change}; {note}")

# 3c. A refund of half a cent off a paid bill, then the rest paid again.
o = order("10.00")
st, doc = card(o, 10.00)
pid = q(f"SELECT id FROM payments WHERE order_id = '{o}' LIMIT 1")
st, doc = call("POST", f"/orders/{o}/payments/refund", {"payment_id": pid, "amount": 0.005, "reason": "cents"})
refunded = d(q(f"SELECT coalesce(sum(amount), 0) FROM refunds WHERE order_id = '{o}'"))
flag, note = settle(o)
row("3c refund 0.005", flag, f"refund -> {st}{why(doc)}, refunded {refunded}; {note}")

# 3d. A discount of half a cent off the whole order.
o = order("10.00", fire=False)
st, doc = call("POST", f"/orders/{o}/discount", {"amount": 0.005, "reason": "cents"})
flag, note = settle(o)
row("3d discount 0.005", flag, f"discount -> {st}{why(doc)}; {note}")

# 3e. A line discount of half a cent.
o = order("10.00", fire=False)
line = q(f"SELECT id FROM order_items WHERE order_id = '{o}' LIMIT 1")
st, doc = call("POST", f"/orders/{o}/discount", {"amount": 0.005, "item_id": line, "reason": "cents"})
flag, note = settle(o)
row("3e line discount 0.005", flag, f"discount -> {st}{why(doc)}; {note}")

# 4. A weighed line of 0.333 at 7.99, then an unrelated line added: the bill's figures must agree with
# the stored line, and the second line may move the subtotal by its own price alone.
o = order("7.99", quantity=0.333, fire=False)
st, view = call("GET", f"/orders/{o}")
it = view["items"][0]
qty, unit, line_total = d(it["quantity"]), d(it["unit_price"]), d(it["line_total"])
sub0 = d(view["subtotal"])
st2, after = call("POST", f"/orders/{o}/items", {"items": [{"product_id": product("1.00"), "quantity": 1}]})
sub1 = d(after.get("subtotal")) if ok(st2) else sub0
st3, final = call("GET", f"/orders/{o}")
lines = sum(d(i["line_total"]) for i in final["items"])
disagree = ((unit * qty).quantize(CENT) != line_total.quantize(CENT) or sub0.quantize(CENT) != line_total.quantize(CENT)
            or sub1 - sub0 != Decimal("1.00") or d(final["subtotal"]).quantize(CENT) != lines.quantize(CENT))
flag, note = settle(o)
row("4 weighed line 0.333 x 7.99", 1 if disagree or flag else 0,
    f"qty {qty} line_total {line_total} (price x qty {unit * qty}), subtotal {sub0}; +1.00 line -> {st2}, "
    f"subtotal {sub1} (moved {sub1 - sub0}), lines sum {lines}; {note}")

# 5. The supplier accounts.
def new_supplier(name):
    st, sup = call("POST", "/suppliers", {"name": name})
    if not ok(st):
        sys.exit(f"a supplier could not be made: {st} {sup}")
    return sup["id"]


# Each account shape on a supplier of its own, so that one's balance is not another's.
supplier = new_supplier("Cents Supplier")


def invoice(lines):
    return call("POST", "/purchases/invoices", {"supplier_id": supplier, "kind": "credit",
                                                "issue_date": "2024-05-01", "charges": "0", "lines": lines})


def posted_invoice(price="10.00"):
    st, inv = invoice([{"description": "goods", "quantity": 1, "unit_price": float(price)}])
    if not ok(st):
        sys.exit(f"an invoice could not be made: {st} {inv}")
    st, inv = call("POST", f"/purchases/invoices/{inv['id']}/post", {})
    if not ok(st):
        sys.exit(f"an invoice could not be posted: {st} {inv}")
    return inv["id"]


for name, extra in (("5a invoice line tax_pct -50", {"tax_pct": -50}),
                    ("5b invoice line tax_pct 250", {"tax_pct": 250}),
                    ("5c invoice line discount -50", {"discount": -50})):
    st, inv = invoice([dict({"description": "goods", "quantity": 1, "unit_price": 100}, **extra)])
    total = f", total {inv.get('total')}" if ok(st) else ""
    row(name, 1 if ok(st) else 0, f"-> {st}{why(inv)}{total}")

inv = posted_invoice()
st, doc = call("POST", f"/purchases/invoices/{inv}/amend", {"kind": "credit_note", "reason": "cents", "amount_delta": 0})
status = q(f"SELECT status FROM supplier_invoices WHERE id = '{inv}'")
row("5d credit note of 0", 1 if ok(st) else 0, f"-> {st}{why(doc)}, invoice {status}")

st, doc = call("POST", "/purchases/returns", {"supplier_id": supplier, "reason": "cents",
                                              "lines": [{"quantity": 1, "unit_cost": 0}]})
row("5e return of value 0", 1 if ok(st) else 0, f"-> {st}{why(doc)}")


def account(inv):
    """The invoice's open amount and the supplier's balance."""
    openv = d(q(f"SELECT total - paid_amount FROM supplier_invoices WHERE id = '{inv}'"))
    balance = d(q(f"SELECT coalesce(sum(amount), 0) FROM supplier_ledger_entries WHERE supplier_id = '{supplier}'"))
    return openv, balance


supplier = new_supplier("Cents Payment")
inv = posted_invoice()
st, doc = call("POST", "/purchases/payments", {"supplier_id": supplier, "method": "bank", "amount": 0.005,
                                               "allocations": [{"invoice_id": inv, "amount": 0.005}]})
openv, balance = account(inv)
row("5f supplier payment 0.005", 1 if subcent(openv) or subcent(balance) else 0,
    f"-> {st}{why(doc)}, invoice open {openv}, supplier balance {balance}")

supplier = new_supplier("Cents Allocation")
inv = posted_invoice()
st, doc = call("POST", "/purchases/payments", {"supplier_id": supplier, "method": "bank", "amount": 1.00,
                                               "allocations": [{"invoice_id": inv, "amount": 0.005}]})
openv, balance = account(inv)
unapplied = d(doc.get("unapplied")) if ok(st) else Decimal(0)
row("5g allocation 0.005 of 1.00", 1 if subcent(openv) or subcent(balance) or subcent(unapplied) else 0,
    f"-> {st}{why(doc)}, invoice open {openv}, unapplied {unapplied}, supplier balance {balance}")

print(f"total\t{sum(r[1] for r in rows)}\t")
