/*
 * Produces insights from SQL queries and texts from templates. Insights runs its queries one after
 * another under the caller's context: first the two sales figures for the summary, then one query
 * per rule, whose findings are collected in a fixed order and cut to the limit. Each query goes
 * through FirstRow, which turns a failure into a missing row, so one rule's failure does not take
 * the others with it. GenerateText chooses by feature and uses Lower, which decodes UTF-8, maps
 * each character and encodes it again.
 */
#include <fmt/format.h>
#include <locale.h>
#include <wctype.h>

#include <functional>
#include <optional>

#include "internal/ai/ai.h"
#include "internal/ai/sql.h"
#include "internal/base/decimal.h"
#include "internal/base/strings.h"
#include "internal/db/db.h"
#include "internal/db/optional.h"

namespace mirevo::ai {

namespace {

// One query of the insights: its row, or nothing when it fails or finds none. The provider's own
// deadline ending the query counts as a failure too: the result only gets thinner.
std::optional<db::Row> FirstRow(std::string_view what, const std::function<db::Result()>& query) {
  try {
    auto rows = db::Optional(what, query);
    if (!rows || rows->Empty()) return std::nullopt;
    return (*rows)[0];
  } catch (const base::ContextError& e) {
    // Logged here, as the caller cannot tell a failed query from one without rows. Once the
    // deadline has passed, the remaining queries end the same way and Insights still returns.
    db::LogMissingPart(what, e);
    return std::nullopt;
  }
}

// Encodes one code point in one to four bytes. U+00E9 takes the second branch: 0xC0 | 3 gives C3,
// 0x80 | 0x29 gives A9.
void AppendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The Unicode case mapping of the C library's UTF-8 locale, whatever the process's own locale is.
locale_t UTF8Locale() {
  // Set up once, on first use, and kept for the life of the process. The first name the system
  // knows wins; with none of them the result is null, which Lower has to handle.
  static locale_t loc = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t l = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
    }
    return static_cast<locale_t>(nullptr);
  }();
  return loc;
}

}  // namespace

std::string Lower(const std::string& text) {
  locale_t loc = UTF8Locale();
  std::string out;
  // Only an estimate: a lower case letter can take more bytes than its capital (U+023A has two,
  // its lower case U+2C65 three), so the text is built anew and not changed in place.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [cp, len] = base::DecodeRune(text, i);
    if (cp < 0) {
      out += text[i];
    } else if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    } else {
      // Without a locale, characters beyond ASCII keep their case; ASCII letters never depend on
      // it.
      wint_t lower = loc ? ::towlower_l(static_cast<wint_t>(cp), loc) : static_cast<wint_t>(cp);
      AppendUTF8(out, static_cast<uint32_t>(lower));
    }
    i += static_cast<size_t>(len);
  }
  return out;
}

TextResult MockProvider::GenerateText(const base::Context&, const TextRequest& req) {
  TextResult r{"", "mock", "local-mock"};
  if (req.feature == "translate") {
    r.text = req.input +
             " (translated: our in-house translation service is available when a provider is configured)";
  } else if (req.feature == "suggest_price") {
    r.text = "Based on similar menu items, a competitive price for " + req.input +
             " would be between $12.90 and $15.90.";
  } else if (req.feature == "menu_description") {
    r.text =
        "Fresh, hand-crafted " + Lower(req.input) +
        " made with premium ingredients and served with our signature sides. A guest favorite at Halvorn "
        "Restaurant Co.";
  } else if (req.prompt.empty()) {
    r.text = req.input;
  } else {
    r.text = req.prompt + " \u2014 " + req.input;
  }
  return r;
}

InsightResult MockProvider::Insights(const base::Context& ctx, const InsightRequest& in) {
  int64_t limit = in.limit < 1 ? 4 : in.limit;
  std::string from = in.from.empty() ? "2000-01-01" : in.from;
  std::string to = in.to.empty() ? "2099-12-31" : in.to;
  InsightResult out{"", {}, "mock", "local-mock"};

  // Sales stay exact: the current total travels as NUMERIC text into the growth query.
  std::string current = "0";
  if (auto row = FirstRow("current sales", [&] { return db_.Exec(ctx, sql::kCurrentSales, from, to); })) {
    current = row->Text(0);
  }
  // These values stand if the query gives no row, so the summary then reads "up by 0.0%".
  std::string growth = "0.0";
  bool up = true;
  if (auto row =
          FirstRow("previous sales", [&] { return db_.Exec(ctx, sql::kPreviousSales, from, to, current); })) {
    growth = row->Text(0);
    // The direction comes in a column of its own; the growth text carries no sign.
    up = row->Bool(1);
  }
  // round(…, 1) gives one decimal already; a zero growth reads 0.0.
  if (growth.find('.') == std::string::npos) growth += ".0";
  out.summary =
      "Sales are " + std::string(up ? "up" : "down") + " by " + growth + "% compared to the previous period.";

  auto add = [&out](std::string title, std::string body, const char* tone, const char* action,
                    const char* label, const char* source) {
    out.insights.push_back(Insight{std::move(title), std::move(body), tone, action, label, source});
  };
  if (auto row = FirstRow("trending item", [&] { return db_.Exec(ctx, sql::kTrending, from, to); })) {
    // The quantity arrives as decimal text and is printed without decimals.
    add("Trending item",
        row->Text(0) + " is the top seller with " + fmt::format("{:.0f}", std::stod(row->Text(1))) +
            " units sold this period.",
        "success", "", "", "sales");
  }
  if (auto row = FirstRow("low stock", [&] { return db_.Exec(ctx, sql::kLowStock); })) {
    add("Low stock alert",
        row->Text(0) + " is low with only " + row->Text(1) + " units on hand. Consider reordering.",
        "warning", "inventory", "View Inventory", "inventory");
  }
  // Like the low stock query, this one takes no dates: the requested period does not affect it.
  if (auto row = FirstRow("peak hour", [&] { return db_.Exec(ctx, sql::kPeakHour); })) {
    add("Peak hours", "Most orders arrive around " + row->Text(0) + ". Consider adjusting staff schedules.",
        "info", "", "", "orders");
  }
  if (auto row = FirstRow("food cost", [&] { return db_.Exec(ctx, sql::kFoodCost, from, to); })) {
    // A row alone is no finding: the query's second column says whether the threshold is exceeded,
    // and exactly 35% is not.
    if (row->Bool(1)) {
      add("Food cost above target",
          "Food cost is " + row->Text(0) + "% of sales this period, above the typical 30-35% range.",
          "danger", "", "", "costing");
    }
  }
  // Takes only `from`, so deliveries after `to` count as well.
  if (auto row = FirstRow("delivery time", [&] { return db_.Exec(ctx, sql::kDeliveryMinutes, from); })) {
    if (row->Bool(1)) {
      add("Delivery time rising",
          fmt::format("Average delivery time is {:.0f} minutes \u2014 above the 45-minute target.",
                      row->Double(0)),
          "warning", "", "", "delivery");
    }
  }
  // Asked only while there is room: with five findings and a limit of 5 the query is skipped.
  if (static_cast<int64_t>(out.insights.size()) < limit) {
    if (auto row = FirstRow("promotion candidate", [&] { return db_.Exec(ctx, sql::kSlowest, from, to); })) {
      add("Promotion opportunity",
          row->Text(0) + " is underperforming \u2014 consider a promotion or menu repositioning.", "info", "",
          "", "sales");
    }
  }
  // The cut drops the latest rules first. It also keeps at least one finding, as limit is 1 or
  // more here, so an empty list below means that nothing was found or every query failed.
  if (static_cast<int64_t>(out.insights.size()) > limit) out.insights.resize(static_cast<size_t>(limit));
  if (out.insights.empty())
    add("All good", "No anomalies detected in this period.", "success", "", "", "system");
  return out;
}

}  // namespace mirevo::ai
