// The stock ledger: the first-expiry-first-out issue, the average cost, receipts and the consumption
// of order items. Everything here runs on a transaction that its caller owns.
#include <algorithm>
#include <map>

#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/base/strings.h"
#include "internal/db/sql.h"
#include "internal/inventory/internal.h"
#include "internal/inventory/inventory.h"
#include "internal/inventory/sql.h"
#include "internal/settings/read.h"

namespace mirevo::inventory {

namespace detail {

// quantity is signed text: issues pass a negative amount, receipts and returns a positive one.
// touch picks between two statements; takes from a batch and receipts set it, returns and
// overrides do not.
void AddToBalance(db::Tx& tx, const std::string& ingredient_id, const std::string& location_id,
                  const std::string& quantity, bool touch) {
  tx.Exec(touch ? sql::kAddToBalanceTouch : sql::kAddToBalance, ingredient_id, location_id, quantity);
}

// Books one journal row. The sign of the quantity must already be right, because it is written as
// given. An actor without a user id is stored as NULL.
void WriteMovement(db::Tx& tx, const base::Actor& actor, const MovementRow& m) {
  tx.Exec(sql::kInsertMovement, m.ingredient_id, m.location_id, m.batch_id, m.kind, m.quantity, m.unit_cost,
          m.reference_type, m.reference_id, m.reverses_id, m.reason, db::NullIfEmpty(actor.user_id));
}

// Takes the list by value because it reorders it. Sorting hands the same ingredients to the
// statement in the same order whichever receipt names them, and an empty list sends nothing.
void LockIngredients(db::Tx& tx, std::vector<std::string> ingredient_ids) {
  if (ingredient_ids.empty()) return;
  std::sort(ingredient_ids.begin(), ingredient_ids.end());
  // std::unique drops neighbouring repeats alone, so it depends on the sort above.
  ingredient_ids.erase(std::unique(ingredient_ids.begin(), ingredient_ids.end()), ingredient_ids.end());
  tx.Exec(sql::kLockIngredients, db::ArrayLiteral(ingredient_ids));
}

// Both bounds are inclusive: 9999999999.9999 passes, and one ten-thousandth more throws a
// NumericError.
void RequireStockQuantity(base::Quantity q) {
  static const base::Quantity kLimit = base::Quantity::Read("9999999999.9999");
  if (q > kLimit || q < -kLimit) throw base::NumericError("quantity beyond the stock columns");
}

// An absent or empty text passes, since it means no date. Anything else has to be a real calendar
// day: 2024-02-29 passes, 2023-02-29 is refused with the member's name in the message.
void RequireDate(const std::optional<std::string>& text, const char* member) {
  if (!text || text->empty()) return;
  const std::string& t = *text;
  // Gives -1 for any non-digit, which the range checks below then refuse. It indexes without a
  // bounds check, so the length has to be known first.
  auto digits = [&](size_t from, size_t n) {
    int v = 0;
    for (size_t i = from; i < from + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return -1;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  // The shape is settled before any digits are read; with ten characters the highest index used is
  // 9.
  bool ok = t.size() == 10 && t[4] == '-' && t[7] == '-';
  int year = ok ? digits(0, 4) : -1, month = ok ? digits(5, 2) : -1, day = ok ? digits(8, 2) : -1;
  if (ok) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    // The month is checked before it indexes kDays, and the short circuit keeps -1 or 13 away from
    // the table. Year 0000 is refused too.
    ok = year >= 1 && month >= 1 && month <= 12 && day >= 1 &&
         day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  }
  if (!ok) throw apierr::ErrValidation(std::string(member) + " must be a date (YYYY-MM-DD)");
}

std::string AverageCost(db::Tx& tx, const std::string& ingredient_id) {
  db::Result r = tx.Exec(sql::kAverageCost, ingredient_id);
  return r.Empty() ? "0" : r[0].Text(0);
}

// Gives back what is still open of a reference's issues. For each row the batch is refilled if
// that is allowed, the balance is raised in either case, and a return movement points to the issue
// row it reverses. into_any_batch skips the usable check but still needs the batch to exist.
void ReturnIssued(db::Tx& tx, const base::Actor& actor, const std::string& issue_reference,
                  const std::string& return_type, const std::string& reason, bool into_any_batch) {
  // Locked before the read below: the other way round, two returns of one reference could both
  // find the same rows open and give the stock back twice.
  tx.Exec(sql::kLockIssueRows, issue_reference);
  db::Result rows = tx.Exec(sql::kUnreturnedIssues, issue_reference, return_type);
  for (db::Row row : rows) {
    std::optional<std::string> batch = row.Opt("batch_id");
    std::string quantity = row.Text("quantity");
    bool into_batch = false;
    if (batch) {
      db::Result b = tx.Exec(sql::kLockBatchUsable, *batch);
      // No row means the batch is gone, so the quantity goes to the balance without a batch, as it
      // does for an issue that had none.
      into_batch = !b.Empty() && (into_any_batch || b[0].Bool("usable"));
    }
    if (into_batch) tx.Exec(sql::kAddToBatch, *batch, quantity);
    AddToBalance(tx, row.Text("ingredient_id"), row.Text("location_id"), quantity, false);
    // The return keeps the cost of the issue even when it names no batch. The issue row's id goes
    // in as the reversed movement.
    WriteMovement(tx, actor,
                  {row.Text("ingredient_id"), row.Text("location_id"), into_batch ? batch : std::nullopt,
                   "return", quantity, row.Opt("unit_cost"), return_type, issue_reference, row.Int("id"),
                   db::NullIfEmpty(reason)});
  }
}

}  // namespace detail

// Prefers a location where the ingredient already has a balance, then takes any location. The
// result is empty when there is none, and the caller must expect that.
std::string defaultLocationOf(db::Tx& tx, const std::string& ingredient_id) {
  db::Result r = tx.Exec(sql::kSomeBalanceLocation, ingredient_id);
  if (!r.Empty()) return r[0].Text(0);
  r = tx.Exec(sql::kSomeLocation);
  if (!r.Empty()) return r[0].Text(0);
  return "";
}

namespace {

struct Candidate {
  // The cost stays text because it is copied to the movement unchanged; the quantity is parsed
  // because it is compared and subtracted.
  std::string id, location_id;
  Quantity quantity;
  std::string unit_cost;
};

// amount is what was taken, as a positive number; the sign is turned here. The row is marked as an
// order item's even when the reference is empty, in which case its id is NULL.
void WriteIssueRow(db::Tx& tx, const base::Actor& actor, const Issue& issue, const std::string& location_id,
                   const std::optional<std::string>& batch_id, Quantity amount,
                   const std::optional<std::string>& unit_cost, const char* reason) {
  detail::WriteMovement(
      tx, actor,
      {issue.ingredient_id, location_id, batch_id, "issue", (-amount).Text(), unit_cost,
       std::string("order_item"), db::NullIfEmpty(issue.reference_id), std::nullopt, std::string(reason)});
}

}  // namespace

// Empties usable batches in turn until the need is met, then refuses or books what is left. With 4
// in stock, an issue of 5 takes 4 and leaves 1 over. A refusal throws after batches have been
// lowered, so the caller must roll its transaction back.
void issueIngredient(db::Tx& tx, const base::Actor& actor, const Issue& issue) {
  if (issue.quantity.Sign() <= 0) return;

  // Read as text and parsed here: a document of any shape leaves the transaction intact.
  std::optional<Json> doc = settings::ReadDocument(tx, "inventory_settings");
  std::string default_location = settings::StringOr(doc, "default_location", "");

  std::vector<Candidate> candidates;
  db::Result rows = issue.only_location.empty()
                        ? tx.Exec(sql::kUsableBatches, issue.ingredient_id)
                        : tx.Exec(sql::kUsableBatchesAt, issue.ingredient_id, issue.only_location);
  for (db::Row r : rows) {
    candidates.push_back(
        {r.Text("id"), r.Text("location_id"), Quantity::Read(r.Text("quantity")), r.Text("unit_cost")});
  }
  // A stable partition keeps the query's expiry order inside both groups. With a single location
  // asked for there is nothing to rearrange.
  if (!default_location.empty() && issue.only_location.empty()) {
    std::stable_partition(candidates.begin(), candidates.end(),
                          [&](const Candidate& c) { return c.location_id == default_location; });
  }

  Quantity remainder = issue.quantity;
  for (const Candidate& c : candidates) {
    if (remainder.Sign() <= 0) break;
    Quantity take = std::min(c.quantity, remainder);
    // A batch at or below zero is passed over; subtracting a negative take would make the
    // remainder grow.
    if (take.Sign() <= 0) continue;
    db::Result upd = tx.Exec(sql::kTakeFromBatch, c.id, take.Text());
    // The quantity was read by an earlier statement. If the update does not hit exactly one row,
    // the issue stops with a conflict instead of booking a movement with no batch change behind
    // it.
    if (upd.Affected() != 1) throw apierr::ErrConflict(apierr::kRetryMessage);
    // The balance follows the batch even where an earlier override left it short.
    detail::AddToBalance(tx, issue.ingredient_id, c.location_id, (-take).Text(), true);
    WriteIssueRow(tx, actor, issue, c.location_id, c.id, take, c.unit_cost, "consumption");
    remainder -= take;
  }

  // A shortfall of one ten-thousandth (the last digit of a rounded recipe need) is dropped.
  if (remainder > Quantity::FromUnits(1)) {
    // Without a readable setting the answer is no, so a shortage fails unless negative stock was
    // switched on.
    if (!settings::BoolCastOr(doc, "negative_stock_allowed", false)) {
      throw apierr::ErrConflict("Insufficient stock to consume ingredient (short by " + remainder.Text(2) +
                                ")");
    }
    // The location asked for wins over the default one, and a lookup by ingredient is the last
    // resort.
    std::string location = !issue.only_location.empty() ? issue.only_location
                           : !default_location.empty()  ? default_location
                                                        : defaultLocationOf(tx, issue.ingredient_id);
    // An empty location fails here (invalid uuid), which the caller answers 422.
    WriteIssueRow(tx, actor, issue, location, std::nullopt, remainder, std::nullopt, "negative_override");
    detail::AddToBalance(tx, issue.ingredient_id, location, (-remainder).Text(), false);
  }
}

// Checks all lines, locks the ingredients, works out the averages in memory and sends the writes
// together. With 10 on hand at 4, a receipt of 10 at 6 gives (40 + 60) / 20 = 5.
void ReceiveStock(db::Tx& tx, const base::Actor& actor, const std::string& location_id,
                  const std::vector<ReceiveLine>& lines) {
  // Checked before anything is booked; the quantity is the stored one, rounded to four decimals.
  for (const ReceiveLine& line : lines) {
    if (line.quantity.Sign() <= 0) throw apierr::ErrValidation("quantity must be positive");
    // A negative cost would pull the average below zero for every later issue.
    if (line.unit_cost.Sign() < 0) throw apierr::ErrValidation("unit_cost must not be negative");
    detail::RequireStockQuantity(line.quantity);
    detail::RequireDate(line.expires_at, "expires_at");
  }
  std::vector<std::string> ingredients;
  for (const ReceiveLine& line : lines) ingredients.push_back(line.ingredient_id);
  // The lock has to come before the standing is read, or two receipts could average from the same
  // starting stock and the later write would lose the earlier one.
  detail::LockIngredients(tx, ingredients);

  // Read once the ingredients are locked: the stock on hand and the average each line starts from.
  struct Standing {
    Quantity on_hand;
    UnitCost avg;
  };
  std::map<std::string, Standing> standing;
  for (db::Row r : tx.Exec(sql::kReceiptStanding, db::ArrayLiteral(ingredients))) {
    standing[r.Text("id")] = {Quantity::Read(r.Text("on_hand")), UnitCost::Read(r.Text("avg_cost"))};
  }

  // Every write of every line, in one round trip. Lines go one after the other: a second line of an
  // ingredient averages over the stock and the cost the first one left.
  std::vector<db::Statement> writes;
  for (const ReceiveLine& line : lines) {
    auto it = standing.find(line.ingredient_id);
    // An ingredient that does not exist: the batch's foreign key refuses it below.
    if (it != standing.end()) {
      Standing& st = it->second;
      Quantity total = st.on_hand + line.quantity;
      // With a total of zero or less there is no meaningful average and possibly a division by
      // zero, so the old cost stays: -10 on hand plus 5 received leaves it alone.
      if (total.Sign() > 0) {
        base::SumOfProducts<4, 6> value;
        value.Add(st.on_hand, st.avg);
        value.Add(line.quantity, line.unit_cost);
        st.avg = value.DividedBy<6>(total);
        writes.push_back(db::Stmt(sql::kSetAverageCost, line.ingredient_id, st.avg.Text()));
      }
      // Carried forward even when the average was not changed, so that the next line of this
      // ingredient starts from the right stock.
      st.on_hand = total;
    }
    writes.push_back(db::Stmt(sql::kReceiptBatchAndMovement, line.ingredient_id, location_id,
                              db::NullIfEmpty(line.batch_no), line.quantity.Text(), line.unit_cost.Text(),
                              db::NullIfEmpty(line.expires_at.value_or("")), db::NullIfEmpty(actor.user_id)));
    writes.push_back(
        db::Stmt(sql::kAddToBalanceTouch, line.ingredient_id, location_id, line.quantity.Text()));
  }
  // One audit entry covers the whole receipt and travels with the stock writes in the caller's
  // transaction.
  writes.push_back(audit::Statement(actor, {"inventory.receive", "inventory", "", std::nullopt,
                                            base::JSONObject({{"lines", lines.size()}})}));
  tx.Pipeline(writes);
}

void IssueForItems(db::Tx& tx, const base::Actor& actor, const std::string&,
                   const std::vector<ConsumptionLine>& lines) {
  if (lines.empty()) return;
  // The results come back in the order of the statements, which is how IssueFromReads tells them
  // apart.
  std::vector<db::Result> reads = tx.Pipeline(IssueReads(lines));
  IssueFromReads(tx, actor, lines, reads.data());
}

// Split from IssueFromReads so that a caller can send these reads along with its own. The order is
// a contract: the lock is result 0, the recipe lines are result 1.
std::vector<db::Statement> IssueReads(const std::vector<ConsumptionLine>& lines) {
  if (lines.empty()) return {};
  std::vector<std::string> products;
  for (const ConsumptionLine& line : lines) products.push_back(line.ProductID);
  const std::string array = db::ArrayLiteral(products);
  return {db::Stmt(sql::kLockStockForProducts, array), db::Stmt(sql::kCurrentRecipeLines, array)};
}

// reads must point at the two results of IssueReads for the same lines. With no lines it is not
// touched, which matches the empty list IssueReads gives.
void IssueFromReads(db::Tx& tx, const base::Actor& actor, const std::vector<ConsumptionLine>& lines,
                    const db::Result* reads) {
  if (lines.empty()) return;
  std::map<std::string, std::vector<db::Row>> recipes;  // product id → its current recipe's lines
  for (db::Row r : reads[1]) recipes[r.Text("product_id")].push_back(r);
  for (const ConsumptionLine& line : lines) {
    // The keys are ids as the database prints them, in lower case, so an id sent in capitals must
    // be lowered to match. A product without a current recipe consumes nothing.
    auto recipe = recipes.find(base::ToLower(line.ProductID));
    if (recipe == recipes.end()) continue;
    // Makes a repeated firing harmless: an item that has already consumed is skipped, while new
    // items in the same call go on.
    if (tx.QueryRow(sql::kItemConsumed, line.OrderItemID).Bool(0)) continue;
    for (const db::Row& r : recipe->second) {
      UnitCost qty = UnitCost::Read(r.Text("quantity"));  // recipe quantities carry six decimals
      // A percentage that raises the need: 0.2 at a yield of 80 becomes 0.2 x 100 / 80 = 0.25. A
      // yield of zero or less leaves the quantity as it is and avoids the division.
      base::Fixed<3> yield = base::Fixed<3>::Read(r.Text("yield_pct"));
      // No unit conversion: recipe units are the stock's.
      UnitCost need =
          yield.Sign() > 0 ? base::Div<6>(base::Mul<6>(qty, base::Fixed<0>::FromInt(100)), yield) : qty;
      if (need.IsZero()) continue;
      // Rounded to the stock's four decimals after multiplying by the item's quantity. The order
      // item's id becomes the reference by which ReverseIssue later finds these rows.
      issueIngredient(tx, actor,
                      {r.Text("ingredient_id"), line.OrderItemID, base::Mul<4>(need, line.Quantity), ""});
    }
  }
}

// Passing false keeps stock out of batches that have since become unusable; it then goes to the
// balance alone.
void ReverseIssue(db::Tx& tx, const base::Actor& actor, const std::string& order_item_id,
                  const std::string& reason) {
  detail::ReturnIssued(tx, actor, order_item_id, "order_item", reason, false);
}

// Copies the item's issue rows to the waste log and leaves the stock alone, since it already went
// down at the issue. It therefore has to run after the issue; an item without issues logs nothing.
void LogWasteForItem(db::Tx& tx, const base::Actor& actor, const std::string& order_item_id,
                     const std::string& reason, const std::string& note) {
  for (db::Row r : tx.Exec(sql::kItemIssues, order_item_id)) {
    tx.Exec(sql::kInsertWasteLog, r.Text("ingredient_id"), r.Text("location_id"), r.Text("quantity"),
            r.Opt("unit_cost"), reason, "kitchen", db::NullIfEmpty(note), db::NullIfEmpty(actor.user_id));
  }
}

}  // namespace mirevo::inventory
