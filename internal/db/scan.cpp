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

void ReadLeaf(const Row& row, int col, std::vector<std::string>& out) {
  out.clear();
  Json v = Json::parse(row.Text(col), nullptr, false);
  if (!v.is_array()) return;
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
