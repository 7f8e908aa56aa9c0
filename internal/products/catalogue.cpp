// Products, categories and modifier groups.
#include <map>

#include "internal/apierr/error.h"
#include "internal/base/decimal.h"
#include "internal/db/optional.h"
#include "internal/db/scan.h"
#include "internal/db/sql.h"
#include "internal/ops/tx.h"
#include "internal/products/products.h"
#include "internal/products/sql.h"

namespace mirevo::products {

namespace {

// The values written by a creation or a full replacement, in statement order from $2 (cost apart).
std::vector<db::Param> InputParams(const ProductInput& in) {
  // A missing and an empty tax class both end as "standard", on creation and on replacement.
  auto tax = in.tax_class && !in.tax_class->empty() ? *in.tax_class : std::string("standard");
  return {
      db::ToParam(in.category_id),
      db::ToParam(in.station_id),
      db::ToParam(in.name),
      db::ToParam(in.sku),
      db::ToParam(in.barcode),
      db::ToParam(in.description),
      db::ToParam(in.image_url),
      db::ToParam(in.price),
      db::ToParam(in.takeaway_price),
      db::ToParam(in.delivery_price),
      db::ToParam(tax),
      db::ToParam(db::ArrayLiteral(in.tags.value_or(std::vector<std::string>{}))),
      db::ToParam(in.show_on_pos.value_or(true)),
      db::ToParam(in.allow_open_price.value_or(false)),
      db::ToParam(in.track_inventory.value_or(true)),
      db::ToParam(in.is_available.value_or(true)),
      db::ToParam(in.out_of_stock.value_or(false)),
      db::ToParam(in.discontinued.value_or(false)),
      db::ToParam(in.published.value_or(true)),
  };
}

// PostgreSQL's numeric type accepts NaN, so the type alone would not refuse it. The optional
// amounts are checked only when present; price is checked each time, even when it is empty.
void RequireFiniteMoney(const ProductInput& in) {
  base::RequireFiniteText(in.price);
  if (in.takeaway_price) base::RequireFiniteText(*in.takeaway_price);
  if (in.delivery_price) base::RequireFiniteText(*in.delivery_price);
  if (in.cost) base::RequireFiniteText(*in.cost);
}

// Food cost and margin as shares of the price, to one decimal; none when the price is not above 0.
void AttachShares(Product& p) {
  // A zero price would divide by zero below, so both shares stay unset.
  if (p.price.Sign() <= 0) return;
  base::Money hundred = base::Money::FromInt(100);
  // Multiplying by 100 before dividing keeps the digits that rounding to one decimal needs: cost 4
  // at price 12.5 gives 400 / 12.5 = 32.0, and the margin 850 / 12.5 = 68.0.
  base::Fixed<1> food = base::Div<1>(base::Mul<4>(p.cost, hundred), p.price);
  base::Fixed<1> margin = base::Div<1>(base::Mul<4>(p.price - p.cost, hundred), p.price);
  p.food_cost_pct = food.Text();
  p.margin_pct = margin.Text();
}

// The options of the groups, attached in each group's order.
void AttachOptions(const base::Context& ctx, db::DB& db, std::vector<ModifierGroup>& groups) {
  if (groups.empty()) return;
  std::vector<std::string> ids;
  for (const ModifierGroup& g : groups) ids.push_back(g.id);
  // One query serves all the groups. Rows are appended as they arrive, so the statement's order
  // survives within each group.
  std::map<std::string, std::vector<ModifierOption>> by_group;
  for (ModifierOption& o :
       db::ScanAll<ModifierOption>(db.Exec(ctx, sql::kOptionsOfGroups, db::ArrayLiteral(ids)))) {
    by_group[o.group_id].push_back(std::move(o));
  }
  for (ModifierGroup& g : groups) {
    auto it = by_group.find(g.id);
    // Copied rather than moved, so a group listed twice would get its options both times. A group
    // with none keeps its vector as it was.
    if (it != by_group.end()) g.options = it->second;
  }
}

}  // namespace

// --- products ---

Product Service::Get(const base::Context& ctx, const std::string& id) {
  db::Result rows = db_.Exec(ctx, sql::kProductByID, id);
  if (rows.Empty()) throw apierr::ErrNotFound("Resource not found");
  Product p = db::ScanRow<Product>(rows[0]);
  AttachShares(p);
  return p;
}

// Filters left empty add no condition, and a status other than the two known words is ignored
// rather than refused.
ProductPage Service::List(const base::Context& ctx, const ListFilter& f, int64_t offset, int64_t limit) {
  db::Where where;
  where.And(sql::kProductBranch);
  if (!f.category_id.empty()) where.And("p.category_id = $?", f.category_id);
  if (!f.station_id.empty()) where.And("p.station_id = $?", f.station_id);
  if (f.status == "available") where.And(sql::kProductAvailable);
  if (f.status == "unavailable") where.And(sql::kProductUnavailable);
  if (!f.search.empty()) {
    // The search text goes in as typed, so % and _ in it act as ILIKE wildcards.
    std::string pattern = "%" + f.search + "%";
    where.And("(p.name ILIKE $? OR p.sku ILIKE $?)", pattern, pattern);
  }

  ProductPage out;
  // The count and the page in one round trip.
  db::Statement count{sql::kCountProducts + where.Sql(), where.Params()};
  std::string page = where.Page("p.name", limit, offset);
  std::vector<db::Result> results = db_.Pipeline(
      ctx, {std::move(count), db::Statement{sql::kSelectProduct + where.Sql() + page, where.Params()}});
  // A total of zero still comes as a row; no row at all is a failure, not an empty page.
  if (results[0].Empty()) throw db::NoRowsError();
  out.total = results[0][0].Int(0);
  out.products = db::ScanAll<Product>(results[1]);
  for (Product& p : out.products) AttachShares(p);
  return out;
}

Product Service::Create(const base::Context& ctx, const base::Actor& actor, const ProductInput& in) {
  if (in.name.empty()) throw apierr::ErrValidation("name is required");
  RequireFiniteMoney(in);
  std::vector<db::Param> args = InputParams(in);
  // Cost and then the creator follow the shared values, and this order must match the statement's
  // placeholders. Unlike a replacement, a creation turns a missing or empty cost into 0.
  args.push_back(in.cost && !in.cost->empty() ? *in.cost : std::string("0"));
  args.push_back(db::NullIfEmpty(actor.user_id));
  std::string id =
      ops::WithTx(ctx, db_, [&](db::Tx& tx) { return tx.ExecParams(sql::kInsertProduct, args)[0].Text(0); });
  // Read back after the transaction, so the answer has the same shape and derived shares as a
  // later Get.
  return Get(ctx, id);
}

Product Service::Update(const base::Context& ctx, const std::string& id, const ProductInput& in) {
  RequireFiniteMoney(in);
  std::vector<db::Param> args{id};
  for (auto& p : InputParams(in)) args.push_back(std::move(p));
  // A missing cost goes in as null, which keeps the stored cost. An empty string is passed on and
  // refused as malformed.
  args.push_back(db::ToParam(in.cost));
  ops::WithTx(ctx, db_, [&](db::Tx& tx) { tx.ExecParams(sql::kUpdateProduct, args); });
  // An update of an unknown id changes no row and raises nothing itself; this read is what turns
  // it into "not found".
  return Get(ctx, id);
}

ProductConfig Service::Configuration(const base::Context& ctx, const std::string& id) {
  ProductConfig out;
  // Outside the optional reads on purpose: a missing product must fail the whole call.
  out.product = Get(ctx, id);
  // The page still opens when the groups or the recipe cannot be read.
  out.modifier_groups = db::Optional("product groups", [&] { return GroupsForProduct(ctx, id); });
  out.recipe = db::Optional("product recipe", [&] { return GetCurrentRecipe(ctx, id); });
  return out;
}

// --- categories ---

std::vector<Category> Service::ListCategories(const base::Context& ctx) {
  return db::ScanAll<Category>(db_.Exec(ctx, sql::kListCategories));
}

// --- modifier groups ---

std::vector<ModifierGroup> Service::ListGroups(const base::Context& ctx) {
  std::vector<ModifierGroup> out = db::ScanAll<ModifierGroup>(db_.Exec(ctx, sql::kListGroups));
  AttachOptions(ctx, db_, out);
  return out;
}

std::vector<ModifierGroup> Service::GroupsForProduct(const base::Context& ctx,
                                                     const std::string& product_id) {
  std::vector<ModifierGroup> out =
      db::ScanAll<ModifierGroup>(db_.Exec(ctx, sql::kGroupsForProduct, product_id));
  AttachOptions(ctx, db_, out);
  return out;
}

ModifierGroup Service::GetGroup(const base::Context& ctx, const std::string& id) {
  db::Result rows = db_.Exec(ctx, sql::kGetGroup, id);
  if (rows.Empty()) throw apierr::ErrNotFound("Resource not found");
  // Held in a vector because AttachOptions works on a list of groups.
  std::vector<ModifierGroup> one{db::ScanRow<ModifierGroup>(rows[0])};
  // The saved group answers even when its options cannot be read back.
  db::Optional("group options", [&] {
    AttachOptions(ctx, db_, one);
    return true;
  });
  return one[0];
}

ModifierGroup Service::SaveGroup(const base::Context& ctx, const ModifierGroup& group) {
  // Checked before the transaction opens, so a NaN among the options costs no write.
  for (const auto& o : group.options) base::RequireFiniteText(o.price_delta);
  std::string id = ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    std::string gid = group.id;
    if (gid.empty()) {
      gid = tx.QueryRow(sql::kInsertGroup, group.name, group.required, group.min_select, group.max_select,
                        group.input_type, group.sort_order)
                .Text(0);
    } else {
      // With an unknown id this matches no row. Any option inserted next then breaks the foreign
      // key; with no options the transaction commits and GetGroup reports "not found".
      tx.Exec(sql::kUpdateGroup, gid, group.name, group.required, group.min_select, group.max_select,
              group.input_type, group.sort_order);
      tx.Exec(sql::kDeleteOptions, gid);
    }
    // Options are replaced whole: past orders keep their own snapshot of what was chosen.
    for (size_t i = 0; i < group.options.size(); ++i) {
      const ModifierOption& o = group.options[i];
      // The position in the request becomes the sort order, and the option's own id, group and
      // sort order are not used.
      tx.Exec(sql::kInsertOption, gid, o.name, o.price_delta, o.is_default, o.out_of_stock,
              static_cast<int64_t>(i));
    }
    return gid;
  });
  return GetGroup(ctx, id);
}

}  // namespace mirevo::products
