// Order pricing: the totals of priced lines, the pricing settings, and the resolution of requested
// lines against the catalogue. Exact decimals throughout; the readers run on the caller's transaction.
#include <algorithm>
#include <cctype>
#include <map>

#include "internal/apierr/error.h"
#include "internal/base/json.h"
#include "internal/base/strings.h"
#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/db/sql.h"
#include "internal/orders/orders.h"
#include "internal/orders/sql.h"
#include "internal/settings/read.h"

namespace mirevo::orders {

namespace {

using base::decimal::int128;

// Intermediate figures are exact sums in units of 10^-12, rounded once when a component is taken.
constexpr int kExactScale = 12;

int128 CheckedMul(int128 a, int128 b) {
  int128 out = 0;
  if (__builtin_mul_overflow(a, b, &out)) throw base::NumericError("numeric value out of range");
  return out;
}

int128 CheckedAdd(int128 a, int128 b) {
  int128 out = 0;
  if (__builtin_add_overflow(a, b, &out)) throw base::NumericError("numeric value out of range");
  return out;
}

int ClampPlaces(int places) {
  return std::clamp(places, 0, Money::kScale);
}

Money RoundExact(int128 units, int places) {
  int shift = kExactScale - ClampPlaces(places);
  int128 rounded = base::decimal::Shift(units, shift, base::Rounding::kHalfAwayFromZero);
  return Money::FromUnits(CheckedMul(rounded, base::decimal::Pow10(shift - (kExactScale - Money::kScale))));
}

// amount × rate / 100, exactly: money at 4 places times a rate at 6 places is a value at 10 places,
// and a hundredth of it is the same count at 12.
int128 PercentOf(Money amount, Rate rate) {
  return CheckedMul(amount.Units(), rate.Units());
}

// The part of a tax-inclusive amount that is tax: amount × rate / (100 + rate).
int128 InclusiveShare(Money amount, Rate rate) {
  int128 hundred = Rate::FromInt(100).Units();
  int128 den = hundred + rate.Units();
  if (den == 0) throw base::NumericError("division by zero");
  // amount at 4 places → the share at 12 needs 8 more.
  int128 num = CheckedMul(CheckedMul(amount.Units(), rate.Units()), base::decimal::Pow10(8));
  return base::decimal::Divide(num, den, base::Rounding::kHalfAwayFromZero);
}

bool Lists(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// --- Tolerant reading of the settings documents: a member of another type keeps its zero value. ---

const Json* Member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::string TextOf(const Json& obj, const char* key) {
  const Json* v = Member(obj, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

bool BoolOf(const Json& obj, const char* key) {
  const Json* v = Member(obj, key);
  return v && v->is_boolean() && v->get<bool>();
}

std::vector<std::string> WordsOf(const Json& obj, const char* key) {
  std::vector<std::string> out;
  const Json* v = Member(obj, key);
  if (!v || !v->is_array()) return out;
  for (const Json& w : *v) {
    if (w.is_string()) out.push_back(w.get<std::string>());
  }
  return out;
}

// A number read from its shortest text; a number beyond the type's range is NumericError.
template <int S>
std::optional<base::Fixed<S>> DecimalOf(const Json& obj, const char* key) {
  const Json* v = Member(obj, key);
  if (!v || !v->is_number()) return std::nullopt;
  std::string text;
  if (v->is_number_unsigned()) {
    text = std::to_string(v->get<uint64_t>());
  } else if (v->is_number_integer()) {
    text = std::to_string(v->get<int64_t>());
  } else {
    text = base::FormatFloat(v->get<double>());
  }
  return base::Fixed<S>::Read(text);
}

std::vector<TaxRule> TaxRulesOf(const std::optional<Json>& doc) {
  std::vector<TaxRule> out;
  if (!doc || !doc->is_array()) return out;
  for (const Json& r : *doc) {
    TaxRule rule;
    rule.id = TextOf(r, "id");
    rule.name = TextOf(r, "name");
    rule.rate = DecimalOf<Rate::kScale>(r, "rate").value_or(Rate());
    rule.type = TextOf(r, "type");
    rule.applies_to = WordsOf(r, "applies_to");
    out.push_back(std::move(rule));
  }
  return out;
}

ServiceChargeRule ServiceChargeOf(const std::optional<Json>& doc) {
  ServiceChargeRule out;
  if (!doc || !doc->is_object()) return out;
  out.enabled = BoolOf(*doc, "enabled");
  out.name = TextOf(*doc, "name");
  out.rate = DecimalOf<Rate::kScale>(*doc, "rate").value_or(Rate());
  out.amount = DecimalOf<Money::kScale>(*doc, "amount");
  out.applies_to = WordsOf(*doc, "applies_to");
  out.taxable = BoolOf(*doc, "taxable");
  return out;
}

struct ProductRow {
  std::string name;
  Money price;
  std::optional<std::string> station_id;

  static constexpr auto Fields() {
    return std::tuple{F("name", &ProductRow::name), F("price", &ProductRow::price),
                      F("station_id", &ProductRow::station_id)};
  }
};

struct OptionRow {
  std::string id, group_id, name;
  Money price_delta;
  bool out_of_stock = false;

  static constexpr auto Fields() {
    return std::tuple{F("id", &OptionRow::id), F("group_id", &OptionRow::group_id),
                      F("name", &OptionRow::name), F("price_delta", &OptionRow::price_delta),
                      F("out_of_stock", &OptionRow::out_of_stock)};
  }
};

// Only the canonical text form, which PostgreSQL always reads: checking first keeps a bad id from
// failing a statement, and with it the caller's transaction.
bool IsUUID(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (s[i] == '-')) return false;
    if (!dash && !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

}  // namespace

Money mathRound(Money x) {
  return x.Round(0);
}

Money rnd(Money x, int places) {
  return x.Round(ClampPlaces(places));
}

PricingTotals Compute(const PricingInput& in) {
  const int places = in.rounding_places;
  PricingTotals t;

  int128 raw = 0;  // at 8 places: price × quantity
  for (const PricedItem& item : in.items) {
    raw = CheckedAdd(raw, CheckedMul(item.unit_price.Units(), item.quantity.Units()));
  }
  t.subtotal = RoundExact(CheckedMul(raw, base::decimal::Pow10(kExactScale - 2 * Money::kScale)), places);
  t.discount = rnd(std::min(in.discount_amount, t.subtotal), places);
  Money net = t.subtotal - t.discount;

  const ServiceChargeRule& sc = in.service_charge;
  if (sc.enabled && Lists(sc.applies_to, in.dining_option)) {
    t.service = sc.amount ? rnd(*sc.amount, places) : RoundExact(PercentOf(net, sc.rate), places);
  }

  Money tax_base = sc.taxable ? net + t.service : net;
  int128 shares = 0, exclusive = 0;
  for (const TaxRule& rule : in.tax_rules) {
    if (!Lists(rule.applies_to, in.dining_option) && !Lists(rule.applies_to, "all")) continue;
    if (rule.type == "inclusive") {
      shares = CheckedAdd(shares, InclusiveShare(tax_base, rule.rate));
    } else {
      int128 share = PercentOf(tax_base, rule.rate);
      shares = CheckedAdd(shares, share);
      exclusive = CheckedAdd(exclusive, share);
    }
  }
  t.tax = RoundExact(shares, places);

  if (in.dining_option == "takeaway") t.packaging = rnd(in.packaging_fee, places);

  // An inclusive rule's share is already inside the base: it is reported in the tax, not charged again.
  Money gross = net + t.service + RoundExact(exclusive, places) + t.packaging;
  t.total = rnd(gross, places);
  t.rounding = t.total - gross;
  return t;
}

namespace {

const std::vector<std::string> kPricingDocuments = {"currency", "taxes", "service_charge", "dining_options"};

// What every line needs, read once for the whole request: the products named, their groups, and the
// options chosen (none when no line names a product).
std::vector<db::Statement> ItemReads(const std::vector<ItemDraft>& drafts) {
  std::vector<std::string> product_ids, option_ids;
  for (const ItemDraft& d : drafts) {
    if (IsUUID(d.product_id)) product_ids.push_back(base::ToLower(d.product_id));
    for (const ModifierChoice& c : d.modifiers) {
      if (IsUUID(c.option_id)) option_ids.push_back(base::ToLower(c.option_id));
    }
  }
  if (product_ids.empty()) return {};
  std::vector<db::Statement> reads = {db::Stmt(sql::kProductsForLines, db::ArrayLiteral(product_ids)),
                                      db::Stmt(sql::kGroupsForProducts, db::ArrayLiteral(product_ids))};
  if (!option_ids.empty()) reads.push_back(db::Stmt(sql::kOptionsByID, db::ArrayLiteral(option_ids)));
  return reads;
}

// The settings' part of the pricing, from the documents of kPricingDocuments.
PricingInput PricingOf(const std::vector<std::optional<Json>>& docs, const std::string& dining_option) {
  PricingInput in;
  in.dining_option = dining_option;
  // docs[0], the currency, has no say in pricing: amounts always round to two places.
  in.tax_rules = TaxRulesOf(docs[1]);
  in.service_charge = ServiceChargeOf(docs[2]);
  if (docs[3]) in.packaging_fee = DecimalOf<Money::kScale>(*docs[3], "packaging_fee").value_or(Money());
  in.rounding_places = 2;
  return in;
}

}  // namespace

PricingInput Service::settingsFromDB(db::Tx& tx, const std::string& dining_option) {
  return PricingOf(settings::ReadDocuments(tx, kPricingDocuments), dining_option);
}

PricingInput Service::pricingFromDB(db::Tx& tx, const std::string& dining_option,
                                    const std::vector<ItemDraft>& drafts) {
  std::vector<db::Statement> reads = ItemReads(drafts);
  reads.insert(reads.begin(), settings::DocumentsStatement(kPricingDocuments));
  std::vector<db::Result> found = tx.Pipeline(reads);
  PricingInput in = PricingOf(settings::DocumentsOf(found[0]), dining_option);
  in.items = pricedItems(drafts, {found.begin() + 1, found.end()});
  return in;
}

std::vector<PricedItem> Service::resolveItems(db::Tx& tx, const std::vector<ItemDraft>& drafts) {
  std::vector<db::Statement> reads = ItemReads(drafts);
  return pricedItems(drafts, reads.empty() ? std::vector<db::Result>{} : tx.Pipeline(reads));
}

std::vector<PricedItem> Service::pricedItems(const std::vector<ItemDraft>& drafts,
                                             const std::vector<db::Result>& found) {
  // The lines are checked one after the other, so the first line at fault is the one answered.
  std::map<std::string, ProductRow> products;
  std::map<std::string, std::vector<modGroup>> groups;  // product id → its groups, in checking order
  std::map<std::string, OptionRow> options;
  if (!found.empty()) {
    for (db::Row r : found[0]) products.emplace(r.Text("id"), db::ScanRow<ProductRow>(r));
    for (db::Row r : found[1]) groups[r.Text("product_id")].push_back(db::ScanRow<modGroup>(r));
    if (found.size() > 2) {
      for (OptionRow& o : db::ScanAll<OptionRow>(found[2])) options.emplace(o.id, std::move(o));
    }
  }

  std::vector<PricedItem> out;
  for (const ItemDraft& draft : drafts) {
    auto product = IsUUID(draft.product_id) ? products.find(base::ToLower(draft.product_id)) : products.end();
    if (product == products.end()) throw apierr::ErrValidation("Unknown product");
    if (draft.price_override && draft.price_override->Sign() < 0) {
      throw apierr::ErrValidation("price_override must not be negative");
    }

    PricedItem item;
    item.product_id = draft.product_id;
    item.name = product->second.name;
    item.notes = draft.notes;
    item.station_id = product->second.station_id;
    // Priced from the quantity its column keeps, as every later repricing prices it.
    item.quantity = (draft.quantity.Sign() > 0 ? draft.quantity : Quantity(1)).Round(kQuantityPlaces);
    item.unit_price = draft.price_override ? *draft.price_override : product->second.price;

    std::map<std::string, std::vector<std::string>> chosen;  // group id → option ids, in request order
    for (const ModifierChoice& c : draft.modifiers) {
      chosen[base::ToLower(c.group_id)].push_back(base::ToLower(c.option_id));
    }
    auto linked = groups.find(product->first);
    const std::vector<modGroup> no_groups;
    for (const modGroup& g : linked == groups.end() ? no_groups : linked->second) {
      auto it = chosen.find(g.id);
      const std::vector<std::string> none;
      const std::vector<std::string>& picks = it == chosen.end() ? none : it->second;
      auto n = static_cast<int64_t>(picks.size());
      if (g.required && n == 0) throw apierr::ErrValidation("Required selection: " + g.name);
      if (n > g.max_select) throw apierr::ErrValidation("Too many selections for " + g.name);
      if (n < g.min_select) {
        throw apierr::ErrValidation("Select at least " + std::to_string(g.min_select) + " for " + g.name);
      }
      for (const std::string& option_id : picks) {
        auto o = options.find(option_id);
        if (o == options.end() || o->second.group_id != g.id) throw apierr::ErrValidation("Unknown option");
        if (o->second.out_of_stock) throw apierr::ErrValidation(o->second.name + " is out of stock");
        item.unit_price += o->second.price_delta;
        item.modifiers.push_back({g.name, o->second.name, o->second.price_delta});
      }
    }
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace mirevo::orders
