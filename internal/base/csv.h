// CSV files: the report exports and the order list's export share this one writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/decimal.h"

namespace mirevo::base {

// A column of a CSV file. Text cells come from outside (names, notes) and are defused for
// spreadsheets; number cells are written by the server and go out as they are.
struct CSVColumn {
  enum Kind { kText, kNumber };
  CSVColumn(const char* column_name, Kind column_kind = kText) : name(column_name), kind(column_kind) {}
  std::string name;
  Kind kind;
};

// The header line, then one line per row, each ending in a line feed. A text cell that begins with
// "=", "+", "-", "@", a tab or a carriage return is written with an apostrophe in front, so that a
// spreadsheet shows it instead of running it as a formula. A field is then quoted when it holds a comma, a
// double quote, a carriage return or a line feed, when it begins with white space, or when it is exactly
// "\."; inside the quotes a double quote is doubled.
std::string CSV(const std::vector<CSVColumn>& columns, const std::vector<std::vector<std::string>>& rows);

// A number as a CSV cell, from its shortest exact text ("1234.5", "-0.25"): plain when it is 0 or its
// magnitude lies in [0.0001, 1000000), else in exponent form ("1.5e+06", "2.5e-05").
std::string CSVNumber(std::string_view shortest);
template <int S>
std::string CSVNumber(Fixed<S> value) {
  return CSVNumber(value.Number());
}

}  // namespace mirevo::base
