/*
 * Starts a server process on its own TempDatabase and scratch directory, then lets tests talk to
 * it as signed-in clients. The constructor brings up database, directory and process in that
 * order, waits until the server answers, and only then opens the connection used for seeding.
 * Login goes through the HTTP sign-in and takes both tokens from its cookies, while SessionFor
 * writes a session row directly. A Client keeps a plain pointer to its Harness for building URLs,
 * so it must not be used after the Harness is gone.
 */
#include "internal/testutil/harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <mutex>

#include "internal/auth/auth.h"
#include "internal/auth/password.h"

namespace mirevo::testutil {

namespace fs = std::filesystem;

namespace {

// Hashing costs a third of a second: tests reuse one hash per password.
std::string HashFor(const std::string& password) {
  static std::mutex mu;
  static std::map<std::string, std::string> cache;
  // Held during the hashing too, so two threads asking for one password compute it once.
  std::lock_guard<std::mutex> lock(mu);
  auto it = cache.find(password);
  if (it != cache.end()) return it->second;
  return cache[password] = auth::HashPassword(password);
}

}  // namespace

std::string CookieFrom(const HTTPResponse& r, const std::string& name) {
  for (const std::string& c : r.Headers("set-cookie")) {
    // The "=" is part of the prefix, so a cookie whose name merely starts with this one does not
    // match.
    if (c.rfind(name + "=", 0) != 0) continue;
    size_t end = c.find(';');
    // For "mrv_csrf=abc; Path=/" the name has 8 characters and the semicolon is at 12, so 12 - 8 -
    // 1 = 3 characters are taken: "abc".
    return c.substr(name.size() + 1, end == std::string::npos ? std::string::npos : end - name.size() - 1);
  }
  return "";
}

HTTPResponse Client::Call(const std::string& method, const std::string& path, const std::string& body,
                          CSRFHeader csrf, std::vector<std::pair<std::string, std::string>> extra) const {
  HTTPRequest req;
  req.method = method;
  req.url = h_->URL(path);
  std::string cookie;
  if (!session_.empty()) cookie += "mrv_session=" + session_;
  if (!csrf_.empty()) cookie += (cookie.empty() ? "" : "; ") + std::string("mrv_csrf=") + csrf_;
  if (!cookie.empty()) req.headers.emplace_back("Cookie", cookie);
  if (csrf == CSRFHeader::kSend && !csrf_.empty()) req.headers.emplace_back("X-CSRF-Token", csrf_);
  if (method != "GET" && method != "HEAD") {
    req.body = body;
    req.has_body = true;
    req.headers.emplace_back("Content-Type", "application/json");
  }
  // Added after the headers above and not in place of them: a Content-Type given here is sent as a
  // second one.
  for (auto& h : extra) req.headers.push_back(std::move(h));
  return Do(req);
}

HTTPResponse Client::Get(const std::string& path) const {
  return Call("GET", path, "", CSRFHeader::kOmit);
}
HTTPResponse Client::Post(const std::string& path, const std::string& body) const {
  return Call("POST", path, body, CSRFHeader::kSend);
}
HTTPResponse Client::Put(const std::string& path, const std::string& body) const {
  return Call("PUT", path, body, CSRFHeader::kSend);
}

Harness::Harness(const std::string& name, std::map<std::string, std::string> extra_env) {
  db_ = std::make_unique<TempDatabase>(name);
  dir_ = (fs::temp_directory_path() / ("mrv-h-" + db_->Name())).string();
  fs::create_directories(dir_);
  // Port 0: the system picks one nobody holds, and the server's log says which.
  std::map<std::string, std::string> env = {{"MRV_DATABASE_URL", db_->URL()},
                                            {"MRV_HTTP_ADDR", "127.0.0.1:0"},
                                            {"MRV_BOOTSTRAP_ADMIN_PASSWORD", kAdminPassword},
                                            {"MRV_DATA_DIR", dir_ + "/data"},
                                            {"MRV_BACKUP_DIR", dir_ + "/backups"},
                                            {"MRV_ENV", "test"},
                                            // Tests sign in often from one address.
                                            {"MRV_LOGIN_RATE_LIMIT", "100000"}};
  // Applied last, so a test can override the defaults above as well as add to them.
  for (auto& [k, v] : extra_env) env[k] = v;
  proc_ = std::make_unique<ServerProcess>(ServerBinary(), env, dir_);
  base_ = proc_->WaitServing();
  // Records a failure without ending the constructor; base_ then stays empty.
  if (base_.empty()) {
    ADD_FAILURE() << "server did not start:\n" << proc_->Stdout() << proc_->Stderr();
  }
  conn_ = db_->Connect();
}

Harness::~Harness() {
  // The process has to be gone before its connection, database and directory are, or it could
  // still be writing to them. Members are destroyed only after this body, too late for remove_all,
  // hence the explicit resets.
  proc_->Signal(SIGTERM);
  proc_->Wait();
  proc_.reset();
  conn_.reset();
  db_.reset();
  // With an error code remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

Client Harness::Login(const std::string& username, const std::string& password) const {
  Json body = Json::object();
  body["username"] = username;
  body["password"] = password;
  HTTPResponse r =
      Send("POST", URL("/api/v1/auth/login"), base::Marshal(body), {{"Content-Type", "application/json"}});
  // Not fatal: after a failed sign-in the caller still gets a Client, with "" for each cookie that
  // is absent.
  EXPECT_EQ(r.status, 200) << "sign-in of " << username << " failed: " << r.body;
  return Client(this, CookieFrom(r, "mrv_session"), CookieFrom(r, "mrv_csrf"));
}

Client Harness::SessionFor(const std::string& user_id) const {
  std::string token = auth::NewToken();
  // The table gets only the hash; the token itself goes to the client, which sends it as its
  // cookie.
  conn_->Exec(base::Context(),
              "INSERT INTO sessions (user_id, token_hash, ip, expires_at) VALUES ($1, $2, '127.0.0.1', now() "
              "+ interval '1 hour')",
              user_id, auth::Sha256Hex(token));
  return Client(this, token, auth::NewToken());
}

std::string Harness::CreateRole(const std::string& name, const std::vector<std::string>& codes) const {
  base::Context ctx;
  std::string id =
      conn_
          ->QueryRow(ctx,
                     "INSERT INTO roles (name, display_name) VALUES ($1, $1) "
                     "ON CONFLICT (name) DO UPDATE SET display_name = EXCLUDED.display_name RETURNING id",
                     name)
          .Text(0);
  // An existing role keeps its id through the upsert, so its earlier grants are dropped before the
  // new ones go in.
  conn_->Exec(ctx, "DELETE FROM role_permissions WHERE role_id = $1", id);
  for (const auto& code : codes) {
    // A code without a row in permissions selects nothing and is skipped without an error.
    conn_->Exec(ctx,
                "INSERT INTO role_permissions (role_id, permission_id) SELECT $1, id FROM permissions WHERE "
                "code = $2",
                id, code);
  }
  return id;
}

std::string Harness::CreateUser(const std::string& username, const std::string& password,
                                const std::vector<std::string>& roles) const {
  base::Context ctx;
  // Takes the branch from the table, so at least one must exist for a row to be inserted and an id
  // returned.
  std::string id = conn_
                       ->QueryRow(ctx,
                                  "INSERT INTO users (branch_id, username, display_name, password_hash) "
                                  "SELECT id, $1, $1, $2 FROM branches LIMIT 1 RETURNING id",
                                  username, HashFor(password))
                       .Text(0);
  for (const auto& role : roles) {
    // Roles are looked up by name; one that does not exist yet adds no link, so call CreateRole
    // first.
    conn_->Exec(ctx, "INSERT INTO user_roles (user_id, role_id) SELECT $1, id FROM roles WHERE name = $2", id,
                role);
  }
  return id;
}

}  // namespace mirevo::testutil
