// Stock changed by hand: receipts, waste, adjustments and counts.
#include <algorithm>

#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/base/json.h"
#include "internal/inventory/internal.h"
#include "internal/inventory/inventory.h"
#include "internal/inventory/sql.h"
#include "internal/ops/ops.h"
#include "internal/ops/tx.h"

namespace mirevo::inventory {

namespace {

// LogWaste compares the reason with these values exactly, case included. Its error text spells out
// the same seven by hand, so a new reason has to be added in both places.
constexpr const char* kWasteReasons[] = {
    "spoilage", "prep_loss", "overproduction", "burnt_damaged", "customer_return", "count_variance", "other"};

// A new batch at the location valued at the average cost, its balance and its movement row.
struct AtAverage {
  // Goes on the batch row, whereas kind, reference_type and reason go on the movement row.
  const char* source_type;
  const char* kind;
  const char* reference_type;
  // Adjust turns an empty reason into a null here, while a count passes a fixed text.
  std::optional<std::string> reason;
};
// Only for increases: the quantity goes unchanged into the batch, the balance and the movement, so
// callers check that it is positive first. Decreases go through issueIngredient instead.
void BookAtAverage(db::Tx& tx, const base::Actor& actor, const std::string& ingredient_id,
                   const std::string& location_id, const std::string& quantity, const AtAverage& how) {
  // Read once and used for both rows, so batch and movement carry the same cost. Adding 3 at an
  // average of 1.75 writes a batch of 3 at 1.75 and a movement with the same two figures.
  std::string avg = detail::AverageCost(tx, ingredient_id);
  // The two nulls are the batch number and the expiry date, which stock entered this way does not
  // have.
  std::string batch = tx.QueryRow(sql::kInsertBatch, ingredient_id, location_id, std::nullopt, quantity, avg,
                                  std::nullopt, how.source_type)
                          .Text(0);
  detail::AddToBalance(tx, ingredient_id, location_id, quantity, true);
  detail::WriteMovement(tx, actor,
                        {ingredient_id, location_id, batch, how.kind, quantity, avg,
                         std::string(how.reference_type), std::nullopt, std::nullopt, how.reason});
}

// Books one count variance at the counted location.
void AdjustForCount(db::Tx& tx, const base::Actor& actor, const std::string& ingredient_id,
                    const std::string& location_id, const std::string& variance) {
  Quantity v = Quantity::Read(variance);
  // With 10 expected, a count of 7 gives -3 and issues 3, a count of 12 gives +2 and books a batch
  // of 2, and a count of 10 gives 0 and moves nothing.
  if (v.Sign() < 0) {
    issueIngredient(tx, actor, {ingredient_id, "", -v, location_id});
  } else if (v.Sign() > 0) {
    BookAtAverage(tx, actor, ingredient_id, location_id, variance,
                  {"count_adjustment", "count_adjustment", "stock_count", std::string("count variance")});
  }
}

}  // namespace

// Runs fn in a transaction and, when there is a key, hands a repeated request the stored result of
// the first instead of running fn again. Whatever fn returns is what a repeat gets back.
Json detail::Once(const base::Context& ctx, db::DB& db, const base::Actor& actor, const std::string& key,
                  const char* endpoint, const std::function<Json(db::Tx&)>& fn) {
  // Without a key nothing ties two requests together, so sending the same one twice books it
  // twice.
  if (key.empty()) return ops::WithTx(ctx, db, fn);
  try {
    return ops::RunIdempotent(ctx, db, {.key = key, .endpoint = endpoint, .user_id = actor.user_id}, fn)
        .result;
  } catch (const db::UniqueViolation&) {
    // The same request sent twice at once: the second waits on the first's key and then collides with
    // it. Once the first has committed it is a plain repeat, and answers as one.
    db::Result done = db.Exec(ctx, sql::kCompletedKey, key, endpoint, db::NullIfEmpty(actor.user_id));
    // No finished request under this key means the collision came from elsewhere, such as a row
    // that fn itself inserts, so the caller must see the error.
    if (done.Empty()) throw;
    if (done[0].IsNull(0)) return Json();
    // Parsing with exceptions off marks bad text as discarded; that and a null column both come
    // back as a null Json.
    Json stored = Json::parse(done[0].Text(0), nullptr, false);
    return stored.is_discarded() ? Json() : stored;
  }
}

void Service::Receive(const base::Context& ctx, const base::Actor& actor, const ReceiveInput& in,
                      const std::string& idempotency_key) {
  detail::Once(ctx, db_, actor, idempotency_key, "inventory.receive", [&](db::Tx& tx) {
    ReceiveStock(tx, actor, in.location_id, in.lines);
    return Json();
  });
}

void Service::LogWaste(const base::Context& ctx, const base::Actor& actor, const WasteInput& in,
                       const std::string& idempotency_key) {
  // These checks come before Once, so a refused request opens no transaction and leaves no trace
  // under its key.
  if (in.quantity.Sign() <= 0) throw apierr::ErrValidation("quantity must be positive");
  detail::RequireStockQuantity(in.quantity);
  if (in.ingredient_id.empty() || in.location_id.empty()) {
    throw apierr::ErrValidation("ingredient_id and location_id are required");
  }
  if (std::find(std::begin(kWasteReasons), std::end(kWasteReasons), in.reason) == std::end(kWasteReasons)) {
    throw apierr::ErrValidation(
        "reason must be one of: spoilage, prep_loss, overproduction, burnt_damaged, customer_return, "
        "count_variance, other");
  }
  detail::Once(ctx, db_, actor, idempotency_key, "inventory.waste", [&](db::Tx& tx) {
    // Waste leaves the place where it is recorded.
    issueIngredient(tx, actor, {in.ingredient_id, "", in.quantity, in.location_id});
    std::string avg = detail::AverageCost(tx, in.ingredient_id);
    tx.Exec(sql::kInsertWasteLog, in.ingredient_id, in.location_id, in.quantity.Text(), avg, in.reason,
            db::NullIfEmpty(in.stage), db::NullIfEmpty(in.note), db::NullIfEmpty(actor.user_id));
    // Comes on top of the rows issueIngredient writes per batch. Wasting 2 from one batch leaves
    // an issue row of -2 with the batch and a waste row of -2 without it, so a sum over both kinds
    // counts the goods twice.
    detail::WriteMovement(tx, actor,
                          {in.ingredient_id, in.location_id, std::nullopt, "waste", (-in.quantity).Text(),
                           avg, std::string("waste_log"), std::nullopt, std::nullopt, in.reason});
    audit::Log(tx, actor,
               {"inventory.waste", "ingredient", in.ingredient_id, std::nullopt,
                base::JSONObject({{"quantity", in.quantity}, {"reason", in.reason}})});
    return Json();
  });
}

void Service::Adjust(const base::Context& ctx, const base::Actor& actor, const AdjustmentInput& in,
                     const std::string& idempotency_key) {
  // A delta that rounds to nothing at four decimals is zero.
  if (in.delta.IsZero()) throw apierr::ErrValidation("delta must be non-zero");
  detail::RequireStockQuantity(in.delta);
  if (in.ingredient_id.empty() || in.location_id.empty()) {
    throw apierr::ErrValidation("ingredient_id and location_id are required");
  }
  detail::Once(ctx, db_, actor, idempotency_key, "inventory.adjust", [&](db::Tx& tx) {
    // A decrease is not given the reason, so there it survives only in the audit row below; an
    // increase also writes it on its movement.
    if (in.delta.Sign() < 0) {
      issueIngredient(tx, actor, {in.ingredient_id, "", -in.delta, in.location_id});
    } else {
      BookAtAverage(tx, actor, in.ingredient_id, in.location_id, in.delta.Text(),
                    {"adjustment", "adjustment", "inventory_adjust", db::NullIfEmpty(in.reason)});
    }
    audit::Log(tx, actor,
               {"inventory.adjust", "ingredient", in.ingredient_id, std::nullopt,
                base::JSONObject({{"delta", in.delta}, {"reason", in.reason}})});
    return Json();
  });
}

std::string Service::PostCount(const base::Context& ctx, const base::Actor& actor, const CountInput& in,
                               const std::string& idempotency_key) {
  // An absent count is not a count of zero: it would empty the location.
  for (const CountLine& line : in.lines) {
    if (!line.counted_qty) throw apierr::ErrValidation("counted_qty is required");
    // Zero is a valid count and books the whole expected quantity as a shortfall.
    if (line.counted_qty->Sign() < 0) throw apierr::ErrValidation("counted_qty must not be negative");
    detail::RequireStockQuantity(*line.counted_qty);
  }
  Json id = detail::Once(ctx, db_, actor, idempotency_key, "inventory.count", [&](db::Tx& tx) {
    std::vector<std::string> ingredients;
    for (const CountLine& line : in.lines) ingredients.push_back(line.ingredient_id);
    // Every ingredient is locked before the first line is booked, which leaves the lock order to
    // LockIngredients rather than to the order of the lines.
    detail::LockIngredients(tx, ingredients);
    std::string count_id = tx.QueryRow(sql::kInsertCount, in.location_id, db::NullIfEmpty(in.note),
                                       db::NullIfEmpty(actor.user_id))
                               .Text(0);
    for (const CountLine& line : in.lines) {
      // Batches and balance stay locked from reading the expected quantity until the variance is
      // booked, so no other movement can slip in between and make the variance wrong.
      tx.Exec(sql::kLockBatchesAt, line.ingredient_id, in.location_id);
      db::Result bal = tx.Exec(sql::kLockBalance, line.ingredient_id, in.location_id);
      // An ingredient never held here has no balance row and counts as 0, so counting 4 gives a
      // variance of +4.
      std::string expected = bal.Empty() ? "0" : bal[0].Text(0);
      // The insert hands back the variance, so the stored count item and the correction booked
      // from it cannot differ.
      std::string variance = tx.QueryRow(sql::kInsertCountItem, count_id, line.ingredient_id, expected,
                                         line.counted_qty->Text(), db::NullIfEmpty(line.reason))
                                 .Text(0);
      AdjustForCount(tx, actor, line.ingredient_id, in.location_id, variance);
    }
    audit::Log(tx, actor,
               {"inventory.count", "stock_count", count_id, std::nullopt,
                base::JSONObject({{"lines", in.lines.size()}})});
    return Json(count_id);
  });
  return id.is_string() ? id.get<std::string>() : "";
}

}  // namespace mirevo::inventory
