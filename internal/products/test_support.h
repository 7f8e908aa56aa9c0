// Shared pieces of the catalogue's HTTP tests: one server per suite and short calls that parse answers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/base/json.h"
#include "internal/testutil/harness.h"

namespace mirevo::products::testing {

struct Answer {
  long status = 0;
  Json body;
  std::string raw;
};

inline Answer Parse(const testutil::HTTPResponse& r) {
  Answer a;
  a.status = r.status;
  a.raw = r.body;
  a.body = Json::parse(r.body, nullptr, false);
  return a;
}

// A suite that shares one running server and one signed-in administrator.
class ServerSuite : public ::testing::Test {
 protected:
  static void Start(const std::string& name) {
    h_ = new testutil::Harness(name);
    admin_ = std::make_unique<testutil::Client>(h_->Admin());
  }
  static void Stop() {
    admin_.reset();
    delete h_;
    h_ = nullptr;
  }

  static Answer Get(const std::string& path) { return Parse(admin_->Get("/api/v1" + path)); }
  static Answer Post(const std::string& path, const std::string& body) {
    return Parse(admin_->Post("/api/v1" + path, body));
  }
  static Answer Put(const std::string& path, const std::string& body) {
    return Parse(admin_->Put("/api/v1" + path, body));
  }
  static Answer Post(const std::string& path, const char* body) { return Post(path, std::string(body)); }
  static Answer Put(const std::string& path, const char* body) { return Put(path, std::string(body)); }
  static Answer Post(const std::string& path, const Json& body) { return Post(path, body.dump()); }
  static Answer Put(const std::string& path, const Json& body) { return Put(path, body.dump()); }

  // The single value of a query on the test database, as text ("" for NULL).
  template <class... A>
  static std::string Scalar(const std::string& sql, const A&... args) {
    return h_->DB().QueryRow(base::Context(), sql, args...).Text(0);
  }
  template <class... A>
  static void Exec(const std::string& sql, const A&... args) {
    h_->DB().Exec(base::Context(), sql, args...);
  }
  static std::string Branch() { return Scalar("SELECT id FROM branches ORDER BY created_at, id LIMIT 1"); }

  // A created product's id; fails the test when the creation does not answer 201.
  static std::string NewProduct(Json body) {
    Answer a = Post("/products", body);
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body["data"].value("id", std::string());
  }

  static inline testutil::Harness* h_ = nullptr;
  static inline std::unique_ptr<testutil::Client> admin_;
};

// The answer is the error envelope with exactly this status, code and message.
inline ::testing::AssertionResult IsError(const Answer& a, long status, const std::string& code,
                                          const std::string& message) {
  if (a.status != status) return ::testing::AssertionFailure() << "status " << a.status << ": " << a.raw;
  if (!a.body.is_object() || !a.body.contains("error")) return ::testing::AssertionFailure() << a.raw;
  const Json& e = a.body["error"];
  if (e.value("code", "") != code || e.value("message", "") != message) {
    return ::testing::AssertionFailure() << a.raw;
  }
  return ::testing::AssertionSuccess();
}

inline std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

}  // namespace mirevo::products::testing
