// Helpers shared by the catalogue's sources; not part of the area's public face.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirevo::products::detail {

// The one branch every catalogue row belongs to.
inline constexpr const char* kBranch = "(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)";

// PostgreSQL's NUMERIC takes "NaN" and the infinities as input, and NaN even compares above 0;
// such a value would poison every total computed from it.
bool IsNonFiniteText(std::string_view text);
// Throws 422 "Invalid numeric value" for a non-finite number text.
void RequireFinite(std::string_view text);
void RequireFinite(const std::string& text);
void RequireFinite(const std::optional<std::string>& text);

// The text read as a double; 0 when it is not a plain decimal number.
double ParseNumber(std::string_view text);

// A PostgreSQL text[] literal of the items.
std::string ArrayLiteral(const std::vector<std::string>& items);
// The elements of a JSON array text of strings, as array_to_json renders a text[].
std::vector<std::string> StringsFromJSON(const std::string& text);

}  // namespace mirevo::products::detail
