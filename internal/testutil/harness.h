// A running server for tests that talk HTTP: a fresh database, the real binary on a free port, and
// clients that sign in and carry their cookies and CSRF header.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/testutil/http.h"
#include "internal/testutil/testutil.h"

namespace mirevo::testutil {

class Harness;

// Whether a call sends the X-CSRF-Token header (the CSRF cookie goes whenever the client holds one).
enum class CSRFHeader { kSend, kOmit };

class Client {
 public:
  Client(const Harness* h, std::string session, std::string csrf)
      : h_(h), session_(std::move(session)), csrf_(std::move(csrf)) {}
  Client() = default;

  HTTPResponse Get(const std::string& path) const;
  HTTPResponse Post(const std::string& path, const std::string& body = "{}") const;
  HTTPResponse Put(const std::string& path, const std::string& body) const;
  // Any method, with control over the CSRF header and extra headers.
  HTTPResponse Call(const std::string& method, const std::string& path, const std::string& body,
                    CSRFHeader csrf, std::vector<std::pair<std::string, std::string>> extra = {}) const;
  const std::string& Session() const { return session_; }
  const std::string& CSRF() const { return csrf_; }

 private:
  const Harness* h_ = nullptr;
  std::string session_, csrf_;
};

class Harness {
 public:
  static constexpr const char* kAdminPassword = "owner-password-1";

  explicit Harness(const std::string& name, std::map<std::string, std::string> extra_env = {});
  ~Harness();

  std::string URL(const std::string& path) const { return base_ + path; }
  db::Conn& DB() const { return *conn_; }
  const std::string& DatabaseURL() const { return db_->URL(); }
  ServerProcess& Process() { return *proc_; }

  // Signs in; fails the test when it does not succeed.
  Client Login(const std::string& username, const std::string& password) const;
  Client Admin() const { return Login("admin", kAdminPassword); }
  // A live session for the user made directly in the database (no password check, no limiter).
  Client SessionFor(const std::string& user_id) const;
  // A user with the given roles (created when missing, with the given permission codes granted).
  std::string CreateUser(const std::string& username, const std::string& password,
                         const std::vector<std::string>& roles = {}) const;
  // A role holding exactly these codes; returns its id.
  std::string CreateRole(const std::string& name, const std::vector<std::string>& codes) const;

 private:
  std::unique_ptr<TempDatabase> db_;
  std::unique_ptr<db::Conn> conn_;
  std::string dir_;
  std::string base_;
  std::unique_ptr<ServerProcess> proc_;
};

// The value of a named cookie among Set-Cookie headers, "" when absent.
std::string CookieFrom(const HTTPResponse& r, const std::string& name);

}  // namespace mirevo::testutil
