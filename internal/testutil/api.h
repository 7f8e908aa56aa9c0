// Short forms for tests of the API: an answer parsed once, with its error envelope at hand, and single
// values read from the test database.
#pragma once

#include <string>

#include "internal/base/context.h"
#include "internal/base/json.h"
#include "internal/db/conn.h"
#include "internal/testutil/http.h"

namespace mirevo::testutil {

struct Answer {
  long status = 0;
  Json body;  // discarded when the body is no JSON
  std::string raw;

  // The error envelope's members, "" when there is none.
  std::string Code() const { return Error("code"); }
  std::string Message() const { return Error("message"); }

 private:
  std::string Error(const char* key) const {
    if (!body.is_object() || !body.contains("error") || !body["error"].is_object()) return "";
    return body["error"].value(key, "");
  }
};

inline Answer Parse(const HTTPResponse& r) {
  return Answer{r.status, Json::parse(r.body, nullptr, false), r.body};
}

// The single value of a query, as text ("" for NULL).
template <class... A>
std::string Scalar(db::Conn& c, const std::string& sql, const A&... args) {
  return c.QueryRow(base::Context(), sql, args...).Text(0);
}

// The plan the database chooses for the statement with these values, one line a node (EXPLAIN without
// costs): for checks of a plan's shape, such as an index used or a join bounded to its window.
template <class... A>
std::string PlanOf(db::Conn& c, const std::string& sql, const A&... args) {
  std::string plan;
  for (db::Row row : c.Exec(base::Context(), "EXPLAIN (COSTS OFF) " + sql, args...))
    plan += row.Text(0) + "\n";
  return plan;
}

}  // namespace mirevo::testutil
