// Transfers between locations: draft, in transit, completed or cancelled.
#include <fmt/format.h>

#include "internal/apierr/apierr.h"
#include "internal/inventory/internal.h"
#include "internal/inventory/inventory.h"
#include "internal/ops/ops.h"

namespace mirevo::inventory {

void TransferItem::DecodeFields(apierr::Decoder& d) {
  d.Field("ingredient_id", ingredient_id).Field("quantity", quantity);
}

Json Transfer::ToJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["transfer_no"] = transfer_no;
  j["from_location"] = from_location;
  j["to_location"] = to_location;
  j["from_location_name"] = base::OrNull(from_location_name);
  j["to_location_name"] = base::OrNull(to_location_name);
  j["status"] = status;
  j["transfer_date"] = transfer_date;
  j["expected_date"] = base::OrNull(expected_date);
  j["notes"] = base::OrNull(notes);
  if (!items.empty()) {
    Json list = Json::array();
    for (const TransferItem& it : items) {
      Json item = Json::object();
      item["ingredient_id"] = it.ingredient_id;
      item["quantity"] = it.quantity;
      list.push_back(std::move(item));
    }
    j["items"] = std::move(list);
  }
  j["value"] = value;
  return j;
}

namespace {

constexpr const char* kTransferSelect =
    "SELECT t.id::text AS id, t.transfer_no, t.from_location::text AS from_location, "
    "t.to_location::text AS to_location, lf.name AS from_name, lt.name AS to_name, t.status, "
    "t.transfer_date::text AS transfer_date, t.expected_date::text AS expected_date, t.notes, "
    "COALESCE((SELECT sum(ti.quantity * i.avg_cost) FROM stock_transfer_items ti "
    "JOIN ingredients i ON i.id = ti.ingredient_id WHERE ti.transfer_id = t.id), 0)::text AS value "
    "FROM stock_transfers t LEFT JOIN inventory_locations lf ON lf.id = t.from_location "
    "LEFT JOIN inventory_locations lt ON lt.id = t.to_location ";

Transfer FromRow(const db::Row& r) {
  Transfer t;
  t.id = r.Text("id");
  t.transfer_no = r.Text("transfer_no");
  t.from_location = r.Text("from_location");
  t.to_location = r.Text("to_location");
  t.from_location_name = r.Opt("from_name");
  t.to_location_name = r.Opt("to_name");
  t.status = r.Text("status");
  t.transfer_date = r.Text("transfer_date");
  t.expected_date = r.Opt("expected_date");
  t.notes = r.Opt("notes");
  t.value = r.Text("value");
  return t;
}

struct Line {
  std::string ingredient_id, quantity;
};

std::vector<Line> Lines(db::Tx& tx, const std::string& id) {
  std::vector<Line> out;
  for (db::Row r :
       tx.Exec("SELECT ingredient_id::text, quantity::text FROM stock_transfer_items WHERE transfer_id = $1",
               id)) {
    out.push_back({r.Text(0), r.Text(1)});
  }
  return out;
}

// The header's status and locations, locked; 404 when there is no such transfer.
db::Row LockTransfer(db::Tx& tx, const std::string& id) {
  db::Result r = tx.Exec(
      "SELECT status, from_location::text AS from_location, to_location::text AS to_location "
      "FROM stock_transfers WHERE id = $1 FOR UPDATE",
      id);
  if (r.Empty()) throw apierr::ErrNotFound("Resource not found");
  return r[0];
}

// Takes the lines' in-transit quantity off the source again. A transfer sent while its source held
// no balance row raised nothing there, so it lowers at most what is there rather than failing for good.
void ReleaseInTransit(db::Tx& tx, const std::string& source, const std::vector<Line>& lines) {
  for (const Line& l : lines) {
    tx.Exec(
        "UPDATE inventory_balances SET in_transit = GREATEST(in_transit - $3::numeric, 0) "
        "WHERE ingredient_id = $1 AND location_id = $2",
        l.ingredient_id, source, l.quantity);
  }
}

struct CreateBody {
  std::string from_location, to_location;
  std::optional<std::string> expected_date;
  std::string notes;
  std::vector<TransferItem> items;
  void DecodeFields(apierr::Decoder& d) {
    d.Field("from_location", from_location)
        .Field("to_location", to_location)
        .Field("expected_date", expected_date)
        .Field("notes", notes)
        .Field("items", items);
  }
};

}  // namespace

TransferList Service::ListTransfers(const base::Context& ctx, const std::string& status,
                                    const std::string& from, const std::string& to, const std::string& q,
                                    int64_t page, int64_t per_page) {
  std::string where = "WHERE t.branch_id = (SELECT id FROM branches LIMIT 1)";
  std::vector<db::Param> params;
  auto add = [&](const std::string& value, const std::string& cond) {
    if (value.empty()) return;
    params.push_back(value);
    where += " AND " + fmt::format(fmt::runtime(cond), params.size());
  };
  add(status, "t.status = ${}");
  add(from, "t.from_location = ${}");
  add(to, "t.to_location = ${}");
  add(q, "t.transfer_no ILIKE '%' || ${} || '%'");

  TransferList out;
  out.total = db_.QueryRowParams(ctx, "SELECT count(*) FROM stock_transfers t " + where, params).Int(0);
  std::vector<db::Param> page_params = params;
  page_params.push_back(std::to_string(per_page));
  page_params.push_back(std::to_string((page - 1) * per_page));
  std::string sql =
      std::string(kTransferSelect) + where +
      fmt::format(" ORDER BY t.created_at DESC LIMIT ${} OFFSET ${}", params.size() + 1, params.size() + 2);
  for (db::Row r : db_.ExecParams(ctx, sql, page_params)) out.rows.push_back(FromRow(r));
  return out;
}

Transfer Service::GetTransfer(const base::Context& ctx, const std::string& id) {
  db::Result r = db_.Exec(ctx, std::string(kTransferSelect) + "WHERE t.id = $1", id);
  if (r.Empty()) throw apierr::ErrNotFound("Resource not found");
  Transfer t = FromRow(r[0]);
  for (db::Row l : db_.Exec(
           ctx, "SELECT ingredient_id::text, quantity::text FROM stock_transfer_items WHERE transfer_id = $1",
           id)) {
    t.items.push_back({l.Text(0), detail::ParseNumber(l.Text(1))});
  }
  return t;
}

Transfer Service::CreateTransfer(const base::Context& ctx, const std::string& user_id,
                                 const std::string& client_address, const std::string& from,
                                 const std::string& to, const std::optional<std::string>& expected_date,
                                 const std::string& notes, const std::vector<TransferItem>& items) {
  if (from == to) throw apierr::ErrValidation("source and destination must differ");
  if (items.empty()) throw apierr::ErrValidation("transfer needs at least one item");
  std::string id = ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    int64_t seq = tx.QueryRow("SELECT nextval('seq_transfer')").Int(0);
    std::string new_id = tx.QueryRow(
                               "INSERT INTO stock_transfers (branch_id, transfer_no, from_location, "
                               "to_location, status, transfer_date, "
                               "expected_date, notes, created_by) VALUES ((SELECT id FROM branches LIMIT 1), "
                               "$1, $2, $3, 'draft', "
                               "CURRENT_DATE, $4::date, $5, $6) RETURNING id::text",
                               fmt::format("TRF-{:04d}", seq), from, to, nilStr(expected_date.value_or("")),
                               nilStr(notes), nilStr(user_id))
                             .Text(0);
    for (const TransferItem& item : items) {
      detail::RequireFinite(item.quantity, "quantity");
      if (item.quantity <= 0) throw apierr::ErrValidation("quantity must be positive");
      tx.Exec(
          "INSERT INTO stock_transfer_items (transfer_id, ingredient_id, quantity) VALUES ($1, $2, "
          "$3::numeric)",
          new_id, item.ingredient_id, item.quantity);
    }
    ops::Audit(ctx, db_, &tx, user_id, "inventory.transfer.create", "stock_transfer", new_id, client_address,
               std::nullopt, Json{{"from", from}, {"to", to}});
    return new_id;
  });
  return GetTransfer(ctx, id);
}

Transfer Service::SendTransfer(const base::Context& ctx, const std::string& user_id,
                               const std::string& client_address, const std::string& id) {
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    db::Row head = LockTransfer(tx, id);
    std::string status = head.Text("status");
    if (status != "draft" && status != "pending") {
      throw apierr::ErrState("Transfer cannot be sent from " + status);
    }
    std::string source = head.Text("from_location");
    for (const Line& l : Lines(tx, id)) {
      // The goods leave the source itself; their batches (dates, costs) are recreated on receipt.
      issueIngredient(ctx, tx, l.ingredient_id, id, detail::ParseNumber(l.quantity), user_id, source);
      tx.Exec(
          "UPDATE inventory_balances SET in_transit = in_transit + $3::numeric "
          "WHERE ingredient_id = $1 AND location_id = $2",
          l.ingredient_id, source, l.quantity);
      tx.Exec(
          "INSERT INTO stock_movements (branch_id, ingredient_id, location_id, kind, quantity, "
          "reference_type, "
          "reference_id, reason, created_by) VALUES ((SELECT id FROM branches LIMIT 1), $1, $2, "
          "'transfer_out', "
          "-($3::numeric), 'stock_transfer', $4, 'transfer sent', $5)",
          l.ingredient_id, source, l.quantity, id, nilStr(user_id));
    }
    tx.Exec(
        "UPDATE stock_transfers SET status = 'in_transit', sent_at = now(), updated_at = now(), version = "
        "version + 1 "
        "WHERE id = $1",
        id);
    ops::Publish(tx, "", "transfer.status_changed", id, Json{{"transfer_id", id}, {"status", "in_transit"}});
    ops::Audit(ctx, db_, &tx, user_id, "inventory.transfer.send", "stock_transfer", id, client_address,
               Json{{"status", status}}, Json{{"status", "in_transit"}});
  });
  return GetTransfer(ctx, id);
}

Transfer Service::ReceiveTransfer(const base::Context& ctx, const std::string& user_id,
                                  const std::string& client_address, const std::string& id) {
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    db::Row head = LockTransfer(tx, id);
    if (head.Text("status") != "in_transit")
      throw apierr::ErrState("Only in-transit transfers can be received");
    std::string source = head.Text("from_location"), dest = head.Text("to_location");
    ReleaseInTransit(tx, source, Lines(tx, id));

    // One destination batch per piece the send issued, keeping that batch's number, expiry and cost;
    // a piece booked without a batch arrives at the current average cost.
    db::Result pieces = tx.Exec(
        "SELECT m.ingredient_id::text AS ingredient_id, (-m.quantity)::text AS quantity, b.batch_no, "
        "b.expires_at::text AS expires_at, COALESCE(m.unit_cost, i.avg_cost)::text AS unit_cost "
        "FROM stock_movements m JOIN ingredients i ON i.id = m.ingredient_id "
        "LEFT JOIN inventory_batches b ON b.id = m.batch_id "
        "WHERE m.kind = 'issue' AND m.reference_type = 'order_item' AND m.reference_id = $1 AND m.quantity < "
        "0 "
        "ORDER BY m.id",
        id);
    for (db::Row p : pieces) {
      std::string ingredient = p.Text("ingredient_id"), quantity = p.Text("quantity"),
                  cost = p.Text("unit_cost");
      std::string batch =
          tx.QueryRow(
                "INSERT INTO inventory_batches (ingredient_id, location_id, batch_no, quantity, "
                "unit_cost, received_at, expires_at, source_type) VALUES ($1, $2, $3, $4::numeric, "
                "$5::numeric, now(), $6::date, 'transfer') RETURNING id::text",
                ingredient, dest, p.Opt("batch_no"), quantity, cost, p.Opt("expires_at"))
              .Text(0);
      detail::AddToBalance(tx, ingredient, dest, quantity, true);
      tx.Exec(
          "INSERT INTO stock_movements (branch_id, ingredient_id, location_id, batch_id, kind, quantity, "
          "unit_cost, "
          "reference_type, reference_id, reason, created_by) VALUES ((SELECT id FROM branches LIMIT 1), $1, "
          "$2, $3, "
          "'transfer_in', $4::numeric, $5::numeric, 'stock_transfer', $6, 'transfer received', $7)",
          ingredient, dest, batch, quantity, cost, id, nilStr(user_id));
    }
    tx.Exec(
        "UPDATE stock_transfers SET status = 'completed', received_by = $2, received_at = now(), updated_at "
        "= now(), "
        "version = version + 1 WHERE id = $1",
        id, nilStr(user_id));
    ops::Publish(tx, "", "transfer.status_changed", id, Json{{"transfer_id", id}, {"status", "completed"}});
    ops::Audit(ctx, db_, &tx, user_id, "inventory.transfer.receive", "stock_transfer", id, client_address,
               std::nullopt, Json{{"status", "completed"}});
  });
  return GetTransfer(ctx, id);
}

Transfer Service::CancelTransfer(const base::Context& ctx, const std::string& user_id,
                                 const std::string& client_address, const std::string& id) {
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    db::Row head = LockTransfer(tx, id);
    std::string status = head.Text("status");
    if (status == "completed") throw apierr::ErrState("Completed transfers cannot be cancelled");
    if (status == "in_transit") {
      // The goods go back into the batches they left, whatever has become of those since.
      detail::ReturnIssued(tx, id, "stock_transfer", "transfer cancelled", user_id, true);
      ReleaseInTransit(tx, head.Text("from_location"), Lines(tx, id));
    }
    tx.Exec(
        "UPDATE stock_transfers SET status = 'cancelled', updated_at = now(), version = version + 1 WHERE id "
        "= $1",
        id);
    ops::Audit(ctx, db_, &tx, user_id, "inventory.transfer.cancel", "stock_transfer", id, client_address,
               std::nullopt, Json{{"status", "cancelled"}});
  });
  return GetTransfer(ctx, id);
}

namespace {

template <class F>
Response Answer(int status, F&& fn) {
  Response w;
  try {
    apierr::WriteJSON(w, status, apierr::Data(fn().ToJSON()));
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

}  // namespace

Response Service::HandleTransfers(Request& r) {
  Response w;
  try {
    apierr::Page page = apierr::PageParams(r);
    TransferList list = ListTransfers(r.ctx, r.query.Get("status"), r.query.Get("from"), r.query.Get("to"),
                                      r.query.Get("q"), page.page, page.per_page);
    Json data = Json::array();
    for (const Transfer& t : list.rows) data.push_back(t.ToJSON());
    apierr::WriteList(w, 200, std::move(data), page.page, page.per_page, list.total);
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleTransferGet(Request& r) {
  return Answer(200, [&] { return GetTransfer(r.ctx, r.Param("id")); });
}

Response Service::HandleTransferCreate(Request& r) {
  return Answer(201, [&] {
    CreateBody body;
    apierr::JSONBody(r, body);
    return CreateTransfer(r.ctx, detail::UserID(r), r.remote_addr, body.from_location, body.to_location,
                          body.expected_date, body.notes, body.items);
  });
}

Response Service::HandleTransferSend(Request& r) {
  return Answer(200, [&] { return SendTransfer(r.ctx, detail::UserID(r), r.remote_addr, r.Param("id")); });
}

Response Service::HandleTransferReceive(Request& r) {
  return Answer(200, [&] { return ReceiveTransfer(r.ctx, detail::UserID(r), r.remote_addr, r.Param("id")); });
}

Response Service::HandleTransferCancel(Request& r) {
  return Answer(200, [&] { return CancelTransfer(r.ctx, detail::UserID(r), r.remote_addr, r.Param("id")); });
}

}  // namespace mirevo::inventory
