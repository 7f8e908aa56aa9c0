/*
 * Reads one result column into a C++ value. ReadValue in scan.h picks the overload by field type
 * and tests for SQL NULL itself when the field is optional. Text arrays are split in place when
 * they are simple and go through the JSON parser otherwise, while decimals are parsed from text
 * into whole units of the caller's scale.
 */
#include "internal/db/scan.h"

#include "internal/base/json.h"

namespace mirevo::db::detail {

void ReadLeaf(const Row& row, int col, std::string& out) {
  out = row.Text(col);
}
void ReadLeaf(const Row& row, int col, bool& out) {
  out = row.Bool(col);
}
void ReadLeaf(const Row& row, int col, double& out) {
  out = row.Double(col);
}
void ReadLeaf(const Row& row, int col, base::RawJson& out) {
  out.text = row.Text(col);
}

namespace {

// An array of strings none of which holds an escape, as array_to_json writes a user's role names and
// permission codes on every signed-in request: split in place. False for anything else.
bool SplitPlainStrings(std::string_view text, std::vector<std::string>& out) {
  // With no backslash in the text, the next quote found is certain to close the string, so no
  // character needs decoding.
  if (text.find('\\') != std::string_view::npos) return false;
  size_t i = 0;
  auto skip_space = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t' || text[i] == '\r')) ++i;
  };
  skip_space();
  if (i == text.size() || text[i++] != '[') return false;
  skip_space();
  if (i < text.size() && text[i] == ']') {
    ++i;
  } else {
    while (true) {
      if (i == text.size() || text[i++] != '"') return false;
      const size_t end = text.find('"', i);
      if (end == std::string_view::npos) return false;
      out.emplace_back(text.substr(i, end - i));
      i = end + 1;
      skip_space();
      if (i == text.size()) return false;
      const char c = text[i++];
      if (c == ']') break;
      if (c != ',') return false;
      skip_space();
    }
  }
  skip_space();
  return i == text.size();
}

}  // namespace

void ReadLeaf(const Row& row, int col, std::vector<std::string>& out) {
  out.clear();
  if (SplitPlainStrings(row.View(col), out)) return;
  // A split that fails midway leaves items behind: `["a",1]` has stored "a" before it returns
  // false.
  out.clear();
  // With exceptions turned off, malformed text gives a value that is not an array, so the result
  // stays empty.
  Json v = Json::parse(row.Text(col), nullptr, false);
  if (!v.is_array()) return;
  // An element that is not a string becomes an empty one, so later elements keep their positions.
  for (const auto& e : v) out.push_back(e.is_string() ? e.get<std::string>() : std::string());
}

int64_t ReadInteger(const Row& row, int col) {
  return row.Int(col);
}

int64_t ReadDecimal(const Row& row, int col, int scale) {
  std::string text = row.Text(col);
  auto units = base::decimal::Parse(text, scale, base::Rounding::kHalfAwayFromZero);
  if (!units) throw base::NumericError("invalid numeric value: " + text.substr(0, 40));
  return *units;
}

}  // namespace mirevo::db::detail
