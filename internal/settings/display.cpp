/*
 * Works out the language, currency and date format a client shows from three stored documents.
 * GetDisplay reads just the needed members of each and passes them to DisplayFrom, which does no
 * reading itself: it picks one general document, settles the currency code, then looks up the
 * symbol by that code.
 */
#include "internal/settings/display.h"

#include <map>
#include <string>

#include "internal/settings/read.h"

namespace mirevo::settings {

namespace {

const std::map<std::string, std::string>& Symbols() {
  static const std::map<std::string, std::string> symbols = {
      {"USD", "$"},   {"EUR", "€"},   {"GBP", "£"},   {"JPY", "¥"},   {"INR", "₹"},
      {"CAD", "C$"},  {"AUD", "A$"},  {"AED", "د.إ"}, {"SAR", "ر.س"}, {"EGP", "ج.م"},
      {"KWD", "د.ك"}, {"QAR", "ر.ق"}, {"JOD", "د.أ"}, {"LBP", "ل.ل"},
  };
  return symbols;
}

bool IsObject(const std::optional<Json>& doc) {
  return doc && doc->is_object();
}

// A non-empty text member, else nullopt.
std::optional<std::string> Text(const std::optional<Json>& doc, const char* member) {
  std::string v = StringOr(doc, member, "");
  if (v.empty()) return std::nullopt;
  return v;
}

}  // namespace

Display DisplayFrom(const std::optional<Json>& general_settings, const std::optional<Json>& value,
                    const std::optional<Json>& currency) {
  // One document is chosen as a whole, not member by member: an empty object in general_settings
  // still keeps value from being used.
  std::optional<Json> general;
  if (IsObject(general_settings)) {
    general = general_settings;
  } else if (IsObject(value)) {
    general = value;
  }
  std::string code = Text(general, "currency").value_or(Text(currency, "code").value_or("USD"));
  std::string symbol;
  if (auto it = Symbols().find(code); it != Symbols().end()) {
    symbol = it->second;
  } else {
    // The symbol falls back to the code and a blank, so NOK without a stored symbol gives "NOK "
    // and an amount does not run into it.
    symbol = Text(currency, "symbol").value_or(code + " ");
  }
  return Display{Text(general, "language").value_or("English"), code, symbol,
                 Text(general, "date_format").value_or("MM/DD/YYYY")};
}

// Anyone may ask, so the documents' other members, however many, are read past and never built.
Display Service::GetDisplay(const base::Context& ctx) {
  return DisplayFrom(ReadMembers(ctx, db_, "general_settings", {"language", "currency", "date_format"}),
                     ReadMembers(ctx, db_, "value", {"language", "currency", "date_format"}),
                     ReadMembers(ctx, db_, "currency", {"code", "symbol"}));
}

}  // namespace mirevo::settings
