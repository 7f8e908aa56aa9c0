// Reading records from result rows: each field of a record's list is read from the column of the same
// name, when the result has one (a query selects what it needs).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/base/record.h"
#include "internal/db/conn.h"
#include "internal/db/db.h"

namespace mirevo::db {

namespace detail {

void ReadLeaf(const Row& row, int col, std::string& out);
void ReadLeaf(const Row& row, int col, bool& out);
void ReadLeaf(const Row& row, int col, double& out);
void ReadLeaf(const Row& row, int col, base::RawJson& out);
// A JSON array of texts, such as array_to_json(tags)::text.
void ReadLeaf(const Row& row, int col, std::vector<std::string>& out);
int64_t ReadInteger(const Row& row, int col);
// NUMERIC text at the scale; NumericError beyond it.
int64_t ReadDecimal(const Row& row, int col, int scale);

template <class T>
constexpr bool Readable() {
  if constexpr (base::IsOptional<T>::value) {
    return Readable<typename T::value_type>();
  } else {
    return std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, double> ||
           std::is_same_v<T, base::RawJson> || std::is_same_v<T, std::vector<std::string>> ||
           (std::is_integral_v<T> && !std::is_same_v<T, bool>) || base::IsFixed<T>::value;
  }
}

template <class T>
void ReadValue(const Row& row, int col, T& out) {
  if constexpr (base::IsOptional<T>::value) {
    if (row.IsNull(col)) {
      out.reset();
      return;
    }
    typename T::value_type inner{};
    ReadValue(row, col, inner);
    out = std::move(inner);
  } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    out = static_cast<T>(ReadInteger(row, col));
  } else if constexpr (base::IsFixed<T>::value) {
    out = T::FromUnits(ReadDecimal(row, col, T::kScale));
  } else {
    ReadLeaf(row, col, out);
  }
}

}  // namespace detail

// The column of each field of T in the result, -1 where there is none.
template <class T>
std::vector<int> ColumnsOf(const Row& row) {
  std::vector<int> cols;
  base::ForEachField<T>([&](const auto& f) {
    using M = std::decay_t<decltype(std::declval<T&>().*(f.member))>;
    cols.push_back(detail::Readable<M>() && !(f.flags & base::kNoRow) ? row.Find(f.name) : -1);
  });
  return cols;
}

template <class T>
void Scan(const Row& row, const std::vector<int>& cols, T& out) {
  size_t i = 0;
  base::ForEachField<T>([&](const auto& f) {
    int col = cols[i++];
    using M = std::decay_t<decltype(out.*(f.member))>;
    if constexpr (detail::Readable<M>()) {
      if (col >= 0) detail::ReadValue(row, col, out.*(f.member));
    }
  });
}

template <class T>
T ScanRow(const Row& row) {
  T out{};
  Scan(row, ColumnsOf<T>(row), out);
  return out;
}

template <class T>
std::vector<T> ScanAll(const Result& rows) {
  std::vector<T> out;
  if (rows.Empty()) return out;
  std::vector<int> cols = ColumnsOf<T>(rows[0]);
  out.reserve(static_cast<size_t>(rows.Rows()));
  for (const Row& row : rows) {
    T item{};
    Scan(row, cols, item);
    out.push_back(std::move(item));
  }
  return out;
}

// The records of a cursor one at a time: a batch of rows is held, never the whole answer.
template <class T>
class RowsOf {
 public:
  explicit RowsOf(std::unique_ptr<Cursor> cursor) : cursor_(std::move(cursor)) {}
  // The next record; nullopt after the last.
  std::optional<T> Next() {
    if (at_ >= batch_.Rows()) {
      if (done_) return std::nullopt;
      batch_ = cursor_->Next();
      at_ = 0;
      if (batch_.Empty()) {
        done_ = true;
        return std::nullopt;
      }
      if (cols_.empty()) cols_ = ColumnsOf<T>(batch_[0]);
    }
    T item{};
    Scan(batch_[at_++], cols_, item);
    return item;
  }

 private:
  std::unique_ptr<Cursor> cursor_;
  Result batch_;
  std::vector<int> cols_;
  int at_ = 0;
  bool done_ = false;
};

}  // namespace mirevo::db
