/*
 * Writes CSV text and the numbers that go into it. CSV quotes header names as needed and passes
 * each row on, where text cells that look like formulas get an apostrophe before the quoting is
 * decided. CSVNumber works on decimal digits alone, so no binary rounding enters.
 */
#include "internal/base/csv.h"

namespace mirevo::base {

namespace {

bool NeedsQuotes(std::string_view f) {
  if (f.empty()) return false;
  if (f == "\\.") return true;
  if (f.front() == ' ' || f.front() == '\t' || f.front() == '\r' || f.front() == '\n' || f.front() == '\v' ||
      f.front() == '\f') {
    return true;
  }
  // These characters force quotes anywhere in the field; the white space above only at its start.
  return f.find_first_of(",\"\r\n") != std::string_view::npos;
}

// What a spreadsheet takes for the start of a formula; the tab and the carriage return because some
// trim them first and read what follows.
bool StartsFormula(std::string_view f) {
  return !f.empty() && (f.front() == '=' || f.front() == '+' || f.front() == '-' || f.front() == '@' ||
                        f.front() == '\t' || f.front() == '\r');
}

void AppendField(std::string& out, std::string_view f) {
  if (!NeedsQuotes(f)) {
    out.append(f);
    return;
  }
  out += '"';
  for (char c : f) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendRow(std::string& out, const std::vector<CSVColumn>& columns,
               const std::vector<std::string>& cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    // A cell beyond the last column counts as text and is guarded too.
    bool number = i < columns.size() && columns[i].kind == CSVColumn::kNumber;
    if (!number && StartsFormula(cells[i])) {
      AppendField(out, "'" + cells[i]);
    } else {
      AppendField(out, cells[i]);
    }
  }
  out += '\n';
}

}  // namespace

std::string CSV(const std::vector<CSVColumn>& columns, const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ',';
    AppendField(out, columns[i].name);
  }
  out += '\n';
  for (const auto& row : rows) AppendRow(out, columns, row);
  return out;
}

std::string CSVNumber(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view frac = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // All significant digits, and the power of ten of the first one.
  std::string digits = std::string(whole) + std::string(frac);
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  // "1500000" gives 7 - 1 - 0 = 6. "0.000025" has the digits 0000025 with the first non-zero one
  // at index 5, so 1 - 1 - 5 = -5.
  int exponent = static_cast<int>(whole.size()) - 1 - static_cast<int>(first);
  // Within the plain range the text is returned as it came, trailing zeros included.
  if (exponent >= -4 && exponent < 6) return (negative ? "-" : "") + std::string(text);
  std::string sig = digits.substr(first);
  // Dropping the trailing zeros turns 1500000 into 15, written as 1.5e+06.
  sig.erase(sig.find_last_not_of('0') + 1);
  std::string out = negative ? "-" : "";
  out += sig[0];
  if (sig.size() > 1) out += "." + sig.substr(1);
  out += exponent < 0 ? "e-" : "e+";
  int e = exponent < 0 ? -exponent : exponent;
  if (e < 10) out += '0';
  out += std::to_string(e);
  return out;
}

}  // namespace mirevo::base
