/*
 * Builds statement text together with the parameters its placeholders refer to. In Where, values
 * go into one list and a placeholder's number is the length of that list after the push, so
 * numbering follows the order of the calls and continues after leading parameters: with one of
 * those, the first "$?" becomes $2.
 */
#include "internal/db/sql.h"

#include <string>

#include "internal/base/assert.h"

namespace mirevo::db {

std::string Sql(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 64);
  constexpr std::string_view kToken = "{branch}";
  size_t pos = 0;
  while (true) {
    size_t at = text.find(kToken, pos);
    // Copying resumes after the token, so the inserted subquery is not searched again.
    out.append(text.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
    if (at == std::string_view::npos) break;
    out.append(kBranch);
    pos = at + kToken.size();
  }
  return out;
}

std::string ArrayLiteral(const std::vector<std::string>& items) {
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    for (char c : items[i]) {
      // Inside a quoted array element a backslash escapes the next character, so both special
      // characters get one: a"b becomes a\"b.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

std::string Where::Bind(Param value) {
  params_.push_back(std::move(value));
  return "$" + std::to_string(params_.size());
}

std::string Where::Page(std::string_view order_by, int64_t limit, int64_t offset) {
  // LIMIT is bound in its own statement before OFFSET, which fixes their numbers. Both join the
  // parameter list, so read Params() after this call.
  std::string out = " ORDER BY " + std::string(order_by) + " LIMIT " + Bind(std::to_string(limit));
  return out + " OFFSET " + Bind(std::to_string(offset));
}

void Where::Append(std::string_view clause, const std::vector<Param>& values) {
  std::string text;
  size_t next = 0;
  for (size_t i = 0; i < clause.size(); ++i) {
    if (clause[i] == '$' && i + 1 < clause.size() && clause[i + 1] == '?') {
      MRV_ASSERT(next < values.size(), "filter clause has more placeholders than values");
      text += Bind(values[next++]);
      ++i;
    } else {
      text += clause[i];
    }
  }
  MRV_ASSERT(next == values.size(), "filter clause has fewer placeholders than values");
  if (!clauses_.empty()) clauses_ += " AND ";
  clauses_ += text;
}

}  // namespace mirevo::db
