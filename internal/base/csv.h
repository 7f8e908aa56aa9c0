// CSV files: the report exports and the order list's export share this one writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/decimal.h"

namespace mirevo::base {

// The header line, then one line per row, each ending in a line feed. A field is quoted when it holds a
// comma, a double quote, a carriage return or a line feed, when it begins with white space, or when it is
// exactly "\."; inside the quotes a double quote is doubled.
std::string CSV(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);

// A number as a CSV cell, from its shortest exact text ("1234.5", "-0.25"): plain when it is 0 or its
// magnitude lies in [0.0001, 1000000), else in exponent form ("1.5e+06", "2.5e-05").
std::string CSVNumber(std::string_view shortest);
template <int S>
std::string CSVNumber(Fixed<S> value) {
  return CSVNumber(value.Number());
}

}  // namespace mirevo::base
