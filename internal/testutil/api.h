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

}  // namespace mirevo::testutil
