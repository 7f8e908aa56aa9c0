/*
 * Screens and reads number text, and turns string lists into PostgreSQL array text and back from
 * JSON. The RequireFinite overloads funnel into IsNonFiniteText, which shares Trim with
 * ParseNumber, so both ignore surrounding blanks. The functions keep no state and need no order of
 * calls.
 */
#include "internal/products/common.h"

#include <cctype>
#include <charconv>

#include "internal/apierr/apierr.h"
#include "internal/base/json.h"
#include "internal/base/strings.h"

namespace mirevo::products::detail {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

bool IsNonFiniteText(std::string_view text) {
  text = Trim(text);
  // One sign at most is dropped, so "-inf" matches the bare words below.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return base::EqualFold(text, "nan") || base::EqualFold(text, "inf") || base::EqualFold(text, "infinity");
}

void RequireFinite(std::string_view text) {
  if (IsNonFiniteText(text)) throw apierr::ErrValidation("Invalid numeric value");
}

void RequireFinite(const std::string& text) {
  RequireFinite(std::string_view(text));
}

void RequireFinite(const std::optional<std::string>& text) {
  if (text) RequireFinite(*text);
}

double ParseNumber(std::string_view text) {
  text = Trim(text);
  // from_chars refuses a leading plus, so it goes first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  // The whole text must be used up: "12abc" stops after 12 and gives 0, as does a value out of
  // double's range.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return v;
}

std::string ArrayLiteral(const std::vector<std::string>& items) {
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    for (char c : items[i]) {
      // The quotes keep commas, braces and empty items as data; a"b comes out as "a\"b".
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

std::vector<std::string> StringsFromJSON(const std::string& text) {
  std::vector<std::string> out;
  // With exceptions off, broken JSON becomes a discarded value, which is no array and so gives an
  // empty list.
  Json v = Json::parse(text, nullptr, false);
  if (!v.is_array()) return out;
  // A non-string element becomes an empty string, so the later ones keep their positions.
  for (const auto& e : v) out.push_back(e.is_string() ? e.get<std::string>() : std::string());
  return out;
}

}  // namespace mirevo::products::detail
