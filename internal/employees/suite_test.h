// One running server per suite for the staff tests, with short calls that parse answers and rows
// written straight into the database (staff records and users come only from outside).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "internal/base/json.h"
#include "internal/testutil/api.h"
#include "internal/testutil/harness.h"

namespace mirevo::employees::testing {

using testutil::Answer;
using testutil::Parse;

class Suite : public ::testing::Test {
 protected:
  static void Start(const std::string& name) {
    h_ = new testutil::Harness(name);
    admin_ = new testutil::Client(h_->Admin());
  }
  static void Stop() {
    delete admin_;
    delete h_;
    admin_ = nullptr;
    h_ = nullptr;
  }

  static Answer Get(const std::string& path, const testutil::Client* as = nullptr) {
    return Parse((as ? as : admin_)->Get("/api/v1" + path));
  }
  static Answer Post(const std::string& path, const std::string& body, const testutil::Client* as = nullptr) {
    return Parse((as ? as : admin_)->Post("/api/v1" + path, body));
  }
  static Answer Put(const std::string& path, const std::string& body, const testutil::Client* as = nullptr) {
    return Parse((as ? as : admin_)->Put("/api/v1" + path, body));
  }

  // The single value of a query, as text ("" for NULL).
  template <class... A>
  static std::string Scalar(const std::string& sql, const A&... args) {
    return testutil::Scalar(h_->DB(), sql, args...);
  }
  template <class... A>
  static void Exec(const std::string& sql, const A&... args) {
    h_->DB().Exec(base::Context(), sql, args...);
  }

  // A user with a display name, and the staff record linked to it (or none when `display_name` is empty).
  static std::string Staff(const std::string& display_name, const std::string& job_title,
                           const db::Param& hourly_rate = std::nullopt,
                           const std::string& status = "active") {
    db::Param user;
    if (!display_name.empty()) {
      user = Scalar(
          "INSERT INTO users (branch_id, username, display_name, email, password_hash) "
          "SELECT id, $1, $2, $1 || '@staff.test', 'x' FROM branches ORDER BY created_at LIMIT 1 RETURNING "
          "id",
          "u" + std::to_string(++counter_), display_name);
    }
    return Scalar(
        "INSERT INTO employees (user_id, branch_id, job_title, hourly_rate, hired_at, status) "
        "SELECT $1, id, $2, $3::numeric, DATE '2023-04-05', $4 FROM branches ORDER BY created_at LIMIT 1 "
        "RETURNING id",
        user, job_title, hourly_rate, status);
  }

  // A second branch, made after the first, so that it is never the branch.
  static std::string OtherBranch() {
    return Scalar(
        "INSERT INTO branches (company_id, name, created_at) SELECT company_id, 'Annex', now() + interval '1 "
        "day' "
        "FROM branches LIMIT 1 RETURNING id");
  }

  // Writes of this area leave neither audit rows nor outbox events.
  static int64_t Trail() {
    return std::stoll(
        Scalar("SELECT (SELECT count(*) FROM audit_log) + (SELECT count(*) FROM outbox_events)"));
  }

  static inline testutil::Harness* h_ = nullptr;
  static inline testutil::Client* admin_ = nullptr;
  static inline int counter_ = 0;
};

}  // namespace mirevo::employees::testing
