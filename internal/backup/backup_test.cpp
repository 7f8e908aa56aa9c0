// Backups and restores with the real dump tools, against the real server on an external PostgreSQL
// (password in the URL) and on its embedded one.
#include "internal/backup/backup.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "internal/backup/tools.h"
#include "internal/base/strings.h"
#include "internal/db/db.h"
#include "internal/testutil/clock.h"
#include "internal/testutil/harness.h"
#include "internal/testutil/pattern.h"
#include "internal/testutil/testutil.h"

namespace mirevo::backup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testutil::Client;
using testutil::Harness;
using testutil::HTTPResponse;

Json Parse(const HTTPResponse& r) {
  return Json::parse(r.body, nullptr, false);
}

std::string ErrorText(const HTTPResponse& r) {
  Json j = Parse(r);
  if (!j.is_object() || !j.contains("error")) return r.body;
  return j["error"]["code"].get<std::string>() + ": " + j["error"]["message"].get<std::string>();
}

std::string FileSha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string bytes = all.str();
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : d) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0xF];
  }
  return hex;
}

// --- the connection handed to the tools ---

TEST(BackupTools, PasswordLeavesTheURLForTheEnvironment) {
  struct Case {
    std::string url, want_url, want_password;
  } cases[] = {
      {"postgres://mrv:s3cret@127.0.0.1:5432/mirevo?sslmode=disable",
       "postgres://mrv@127.0.0.1:5432/mirevo?sslmode=disable", "s3cret"},
      // Percent-encoded user information, as the embedded server's URL writes it.
      {"postgres://mrv:p%40ss%3Aw%2Frd@localhost/db", "postgres://mrv@localhost/db", "p@ss:w/rd"},
      {"postgresql://u@h/db?password=x%26y&sslmode=require", "postgresql://u@h/db?sslmode=require", "x&y"},
      // The parameter wins over the user information, as it does for libpq.
      {"postgres://u:first@h/db?password=second", "postgres://u@h/db", "second"},
      {"postgres://u@h/db?pool_max_conns=4&application_name=a", "postgres://u@h/db?application_name=a", ""},
      {"postgres://h:5432", "postgres://h:5432", ""},
      {"postgres://u:@h/db", "postgres://u@h/db", ""},
      // libpq's own keyword order.
      {R"(host=127.0.0.1 port=5 user=mrv password='it\'s' dbname=d)",
       "user='mrv' dbname='d' host='127.0.0.1' port='5'", "it's"},
  };
  for (const Case& c : cases) {
    Connection got = SplitPassword(c.url);
    EXPECT_EQ(got.url, c.want_url) << c.url;
    EXPECT_EQ(got.password, c.want_password) << c.url;
  }
}

TEST(BackupTools, RunsFromThePathWithMergedOutputAndItsOwnEnvironment) {
  base::Context ctx;
  ToolResult r = RunTool(ctx, "sh", {"-c", "echo one; echo two >&2; echo three; exit 3"}, "");
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.Succeeded());
  EXPECT_EQ(r.output, "one\ntwo\nthree\n");

  // The password only in the environment; files the tool creates are the owner's alone.
  ::setenv("PGPASSWORD", "inherited", 1);
  r = RunTool(ctx, "sh", {"-c", "echo \"$PGPASSWORD\"; umask; cat /proc/self/cmdline | tr '\\0' ' '"},
              "pw-123");
  ::unsetenv("PGPASSWORD");
  EXPECT_TRUE(r.Succeeded());
  std::vector<std::string> lines = base::Split(r.output, '\n');
  ASSERT_GE(lines.size(), 3u) << r.output;
  EXPECT_EQ(lines[0], "pw-123");
  EXPECT_EQ(lines[1], "0077");
  EXPECT_EQ(lines[2].find("pw-123"), std::string::npos);

  r = RunTool(ctx, "sh", {"-c", "echo \"[$PGPASSWORD]\""}, "");
  EXPECT_EQ(r.output, "[]\n") << "no password given: none inherited either";

  r = RunTool(ctx, "mrv-no-such-tool", {}, "pw");
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.output, "");
}

// The environment a tool started by the server was given, read from /proc (NUL-separated entries).
std::map<std::string, std::string> EnvironmentOf(const std::string& environ_text) {
  std::map<std::string, std::string> env;
  for (const std::string& entry : base::Split(environ_text, '\0')) {
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

std::set<std::string> Names(const std::map<std::string, std::string>& env) {
  std::set<std::string> names;
  for (const auto& [name, value] : env) names.insert(name);
  return names;
}

TEST(BackupTools, TheToolGetsThePathTheLocaleAndTheConnectionAndNothingElse) {
  const std::vector<std::pair<std::string, std::string>> set = {
      {"MRV_DATABASE_URL", "postgres://mrv:url-secret@127.0.0.1/mirevo"},
      {"MRV_BOOTSTRAP_ADMIN_PASSWORD", "owner-secret"},
      {"MRV_EMBEDDED_PG_PASSWORD", "embedded-secret"},
      {"AWS_SECRET_ACCESS_KEY", "cloud-secret"},
      {"PGPASSWORD", "inherited-secret"},
      {"PGDATA", "/srv/pg"},  // PG-named, and nothing a client reads
      {"PGHOST", "/run/postgresql"},
      {"PGSSLMODE", "require"},
      {"PGSERVICEFILE", "/etc/pg_service.conf"},
      {"LANG", "C.UTF-8"},
      {"LC_MESSAGES", "C"},
  };
  std::map<std::string, std::optional<std::string>> saved;
  for (const auto& [name, value] : set) {
    const char* old = std::getenv(name.c_str());
    saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ToolResult r = RunTool(base::Context(), "sh", {"-c", "cat /proc/$$/environ"}, "pw-from-url");
  for (const auto& [name, value] : saved) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ASSERT_TRUE(r.Succeeded()) << r.output;
  std::map<std::string, std::string> env = EnvironmentOf(r.output);
  for (const std::string& name : Names(env)) {
    bool allowed = name == "PATH" || name == "HOME" || name == "LANG" || name == "LANGUAGE" ||
                   base::StartsWith(name, "LC_") || (base::StartsWith(name, "PG") && name != "PGDATA");
    EXPECT_TRUE(allowed) << name << " reached the tool";
  }
  EXPECT_EQ(env["PATH"], std::getenv("PATH"));
  EXPECT_EQ(env["PGHOST"], "/run/postgresql");
  EXPECT_EQ(env["PGSSLMODE"], "require");
  EXPECT_EQ(env["PGSERVICEFILE"], "/etc/pg_service.conf");
  EXPECT_EQ(env["LANG"], "C.UTF-8");
  EXPECT_EQ(env["LC_MESSAGES"], "C");
  EXPECT_EQ(env["PGPASSWORD"], "pw-from-url") << "the URL's password, never an inherited one";
  for (const char* secret : {"url-secret", "owner-secret", "embedded-secret", "cloud-secret"}) {
    EXPECT_EQ(r.output.find(secret), std::string::npos) << secret;
  }
}

bool Alive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(BackupTools, TheWholeProcessGroupIsKilledWhenTheContextEnds) {
  auto [ctx, cancel] = base::WithCancel(base::Context());
  std::string pid_file = fs::temp_directory_path() / ("mrv-tool-pid-" + std::to_string(::getpid()));
  fs::remove(pid_file);
  int grandchild = 0;
  // Ended once the second process is there, however long the shell takes to start it.
  std::thread ender([&, cancel = cancel] {
    testutil::Eventually([&] { return (std::ifstream(pid_file) >> grandchild) && grandchild > 0; });
    cancel();
  });
  try {
    // The shell starts a second process of the group and notes it before waiting.
    RunTool(ctx, "sh", {"-c", "sleep 60 & echo $! > " + pid_file + "; wait"}, "");
    ADD_FAILURE() << "the tool outlived its context";
  } catch (const base::ContextError& e) {
    EXPECT_EQ(std::string(e.what()), "context canceled");
  }
  ender.join();
  fs::remove(pid_file);
  ASSERT_GT(grandchild, 0);
  // A killed process leaves the process table a moment later.
  EXPECT_TRUE(testutil::Eventually([&] { return !Alive(grandchild); }, 30s, 50ms))
      << "the group's other process survived";
}

// --- what a failing backup or restore leaves, on an external server and on the embedded one ---

// The variables beside the server's own that the tools may see: the locale and a connection setting.
const std::map<std::string, std::string> kToolFacingEnv = {
    {"LANG", "C.UTF-8"}, {"LC_MESSAGES", "C"}, {"PGCONNECT_TIMEOUT", "30"}};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The environment of the child of `parent` that runs `program`, once it is there: empty when none came
// within the limit. A process takes its new name a moment before its new environment, so an empty one
// is read again.
std::map<std::string, std::string> ChildEnvironment(pid_t parent, const std::string& program,
                                                    std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
      std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat = ReadAll(e.path() / "stat");
      size_t open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state = 0;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (ppid != parent || stat.substr(open + 1, close - open - 1) != program) continue;
      std::map<std::string, std::string> env = EnvironmentOf(ReadAll(e.path() / "environ"));
      if (!env.empty()) return env;
    }
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

// Holds one table exclusively on a connection of its own, so that a dump or a restore waits for it.
class TableHeld {
 public:
  TableHeld(const std::string& url, const std::string& table) : conn_(db::Conn::Open(ctx_, url)) {
    conn_->ExecScript(ctx_, "BEGIN; LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE");
  }
  ~TableHeld() { conn_->ExecScript(ctx_, "ROLLBACK"); }

 private:
  base::Context ctx_;
  std::unique_ptr<db::Conn> conn_;
};

// A small file system mounted at `dir` for the backups, which a filler can make full. Mounting needs
// root; Mounted() tells whether it worked.
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, uid_t uid, gid_t gid) : dir_(dir) {
    fs::create_directories(dir);
    std::string options = "size=32m,mode=0750,uid=" + std::to_string(uid) + ",gid=" + std::to_string(gid);
    mounted_ = ::geteuid() == 0 &&
               ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  bool Mounted() const { return mounted_; }
  // Takes all the space but a few kilobytes: a dump begins, and cannot end.
  void Fill() {
    std::ofstream filler(dir_ / kFiller, std::ios::binary);
    std::string block(1 << 16, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    filler.close();
    fs::resize_file(dir_ / kFiller, fs::file_size(dir_ / kFiller) - 8192);
  }
  void Empty() { fs::remove(dir_ / kFiller); }
  // The files in the directory, the filler left out.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_)) {
      if (e.path().filename() != kFiller) names.insert(e.path().filename());
    }
    return names;
  }

 private:
  static constexpr const char* kFiller = "filler";
  fs::path dir_;
  bool mounted_ = false;
};

struct RunningServer {
  std::function<HTTPResponse(const std::string& method, const std::string& path, const std::string& body)>
      call;
  std::string database_url;  // for the test's own connections
  pid_t pid = 0;
  std::string password;  // the database password, which the tools get as PGPASSWORD
  SmallDisk* disk = nullptr;
};

// The tools' environment holds the search path, HOME, the locale, the connection settings and the
// URL's password: none of the server's own settings.
void ExpectToolEnvironment(std::map<std::string, std::string> env, const std::string& password) {
  EXPECT_EQ(Names(env), (std::set<std::string>{"HOME", "LANG", "LC_MESSAGES", "PATH", "PGCONNECT_TIMEOUT",
                                               "PGPASSWORD"}));
  EXPECT_EQ(env["PGPASSWORD"], password);
  EXPECT_EQ(env["LC_MESSAGES"], "C");
}

// A dump and a restore that each wait on a table while their environment is read; the restore is then
// cut off, which leaves the backup restorable; and backups that fail leave no file.
void FailuresLeaveNoTrace(const RunningServer& s) {
  base::Context ctx;
  std::string id;
  {
    auto held = std::make_unique<TableHeld>(s.database_url, "audit_log");
    auto made = std::async(std::launch::async, [&] { return s.call("POST", "/backups", "{}"); });
    ExpectToolEnvironment(ChildEnvironment(s.pid, "pg_dump", 60s), s.password);
    held.reset();
    HTTPResponse r = made.get();
    ASSERT_EQ(r.status, 201) << r.body;
    id = Parse(r)["data"]["id"];
  }
  std::unique_ptr<db::Conn> db = db::Conn::Open(ctx, s.database_url);
  auto row = [&] {
    db::Row r = db->QueryRow(ctx, "SELECT status, COALESCE(error, '') FROM backups WHERE id = $1", id);
    return r.Text(0) + ": " + r.Text(1).substr(0, r.Text(1).find('\n'));
  };
  {
    TableHeld held(s.database_url, "settings");
    auto restored =
        std::async(std::launch::async, [&] { return s.call("POST", "/backups/" + id + "/restore", ""); });
    ExpectToolEnvironment(ChildEnvironment(s.pid, "pg_restore", 60s), s.password);
    // Its connection dropped half way: the one transaction goes, and the database stays as it was.
    int64_t cut = 0;
    for (int i = 0; i < 600 && cut == 0 && restored.wait_for(0s) != std::future_status::ready; ++i) {
      // Not on the holding connection: its transaction would see the activity of its first read only.
      cut =
          db->QueryRow(ctx,
                       "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = "
                       "current_database() AND application_name = 'pg_restore' AND wait_event_type = 'Lock'")
              .Int(0);
      if (cut == 0) std::this_thread::sleep_for(50ms);
    }
    HTTPResponse r = restored.get();
    ASSERT_EQ(cut, 1) << "the restore never waited on the table: " << r.status << " " << r.body;
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_TRUE(
        base::StartsWith(Parse(r)["error"]["message"].get<std::string>(), "restore failed: pg_restore: "))
        << r.body;
  }
  EXPECT_TRUE(base::StartsWith(row(), "completed: restore failed: pg_restore: ")) << row();
  HTTPResponse again = s.call("POST", "/backups/" + id + "/restore", "");
  EXPECT_EQ(again.status, 204) << "a failed restore leaves the backup restorable: " << again.body;
  EXPECT_EQ(row(), "restored: ") << "the earlier failure no longer holds";

  if (!s.disk->Mounted()) GTEST_SKIP() << "no small file system for the backups: mounting one needs root";
  std::set<std::string> files = s.disk->Files();
  int64_t rows = db->QueryRow(ctx, "SELECT count(*) FROM backups").Int(0);
  s.disk->Fill();
  // The environment's failure, said as such.
  HTTPResponse full = s.call("POST", "/backups", "{}");
  EXPECT_EQ(ErrorText(full), "unavailable: backup failed: the backup disk is full");
  EXPECT_EQ(full.status, 503);
  EXPECT_EQ(s.disk->Files(), files) << "the half-written dump stayed";
  s.disk->Empty();
  HTTPResponse refused = s.call("POST", "/backups", R"({"kind":"hourly"})");
  EXPECT_EQ(refused.status, 422) << refused.body;
  EXPECT_EQ(s.disk->Files(), files) << "the dump of a refused kind stayed";
  EXPECT_EQ(db->QueryRow(ctx, "SELECT count(*) FROM backups").Int(0), rows);
}

TEST(BackupFailures, OnAnExternalServer) {
  fs::path dir = fs::temp_directory_path() / ("mrv-backup-full-" + std::to_string(::getpid()));
  SmallDisk disk(dir, ::geteuid(), ::getegid());
  std::map<std::string, std::string> env = kToolFacingEnv;
  env["MRV_BACKUP_DIR"] = dir.string();
  Harness h("backup_failures", env);
  Client admin = h.Admin();
  RunningServer s{[&](const std::string& method, const std::string& path, const std::string& body) {
                    return admin.Call(method, "/api/v1" + path, body, testutil::CSRFHeader::kSend);
                  },
                  h.DatabaseURL(), h.Process().Pid(), SplitPassword(h.DatabaseURL()).password, &disk};
  ASSERT_FALSE(s.password.empty());
  FailuresLeaveNoTrace(s);
}

// --- the routes against a real server ---

class BackupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    h_ = new Harness("backup");
    admin_ = new Client(h_->Admin());
  }
  static void TearDownTestSuite() {
    delete admin_;
    delete h_;
  }
  db::Conn& DB() { return h_->DB(); }
  int64_t Count(const std::string& sql) { return DB().QueryRow(ctx_, sql).Int(0); }
  Json CreateBackup(const std::string& body = "{}") {
    HTTPResponse r = admin_->Post("/api/v1/backups", body);
    EXPECT_EQ(r.status, 201) << r.body;
    return Parse(r)["data"];
  }

  static Harness* h_;
  static Client* admin_;
  base::Context ctx_;
};

Harness* BackupTest::h_ = nullptr;
Client* BackupTest::admin_ = nullptr;

TEST_F(BackupTest, ABackupIsRecordedWithItsChecksumSizeAndSchemaVersionInAPrivateFile) {
  Json m = CreateBackup();
  EXPECT_EQ(m["status"], "completed");
  EXPECT_EQ(m["kind"], "manual");
  EXPECT_EQ(m["version"], "0.1.0-dev");
  EXPECT_EQ(m["schema_version"].get<int64_t>(), Count("SELECT max(version) FROM schema_migrations"));
  std::string path = m["file_path"];
  EXPECT_TRUE(testutil::Search(path, R"(/mrv-backup-\d{8}-\d{6}(-\d+)?\.dump$)")) << path;
  EXPECT_TRUE(
      testutil::Match(m["created_at"].get<std::string>(), R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)"));
  ASSERT_TRUE(fs::exists(path)) << path;
  EXPECT_EQ(m["checksum"], FileSha256(path));
  EXPECT_EQ(m["size_bytes"].get<int64_t>(), static_cast<int64_t>(fs::file_size(path)));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the dump holds password and token hashes";
  // A custom-format dump.
  std::ifstream in(path, std::ios::binary);
  char magic[5] = {};
  in.read(magic, 5);
  EXPECT_EQ(std::string(magic, 5), "PGDMP");

  db::Row row =
      DB().QueryRow(ctx_,
                    "SELECT status, checksum, size_bytes, kind, created_by IS NULL, completed_at IS NOT NULL "
                    "FROM backups WHERE id = $1",
                    m["id"].get<std::string>());
  EXPECT_EQ(row.Text(0), "completed");
  EXPECT_EQ(row.Text(1), m["checksum"]);
  EXPECT_TRUE(row.Bool(4));
  EXPECT_TRUE(row.Bool(5));

  // The list shows it first, in the same form.
  Json list = Parse(admin_->Get("/api/v1/backups"))["data"];
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0]["id"], m["id"]);
  EXPECT_EQ(list[0]["checksum"], m["checksum"]);
  EXPECT_EQ(list[0]["file_path"], m["file_path"]);
  // The password of the URL reached no log line.
  std::string url = h_->DatabaseURL();
  std::string password = SplitPassword(url).password;
  ASSERT_FALSE(password.empty());
  EXPECT_EQ(h_->Process().Stderr().find(password), std::string::npos);
  EXPECT_EQ(h_->Process().Stdout().find(password), std::string::npos);
}

TEST_F(BackupTest, TheKindIsReadLenientlyAndTheTableRefusesAnUnknownOne) {
  EXPECT_EQ(CreateBackup(R"({"kind":"scheduled","note":"nightly"})")["kind"], "scheduled");
  EXPECT_EQ(CreateBackup(R"({"note":1,"kind":"pre_update"})")["kind"], "pre_update");
  EXPECT_EQ(CreateBackup("this is not json")["kind"], "manual");
  EXPECT_EQ(CreateBackup(R"({"kind":7})")["kind"], "manual");
  EXPECT_EQ(CreateBackup("")["kind"], "manual");

  int64_t rows = Count("SELECT count(*) FROM backups");
  fs::path dir = fs::path(CreateBackup()["file_path"].get<std::string>()).parent_path();
  auto files = [&] {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
    return names;
  };
  std::set<std::string> before = files();
  HTTPResponse r = admin_->Post("/api/v1/backups", R"({"kind":"hourly"})");
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(ErrorText(r), "validation: Value is not allowed for this field");
  EXPECT_EQ(Count("SELECT count(*) FROM backups"), rows + 1);
  EXPECT_EQ(files(), before) << "the dump of the refused kind stayed in the directory";
}

TEST_F(BackupTest, TheEleventhPrunesTheOldestAndBackupsOfOneSecondKeepTheirOwnFiles) {
  std::vector<Json> made;
  for (int i = 0; i < 11; ++i) made.push_back(CreateBackup());
  std::set<std::string> paths;
  for (const Json& m : made) paths.insert(m["file_path"].get<std::string>());
  EXPECT_EQ(paths.size(), made.size()) << "every backup has a file of its own";

  // Only the ten newest completed ones remain; every older one was pruned with its file.
  EXPECT_EQ(Count("SELECT count(*) FROM backups WHERE status = 'completed'"), 10);
  db::Result pruned = DB().Exec(ctx_, "SELECT file_path, error FROM backups WHERE status = 'failed'");
  ASSERT_GE(pruned.Rows(), 1);
  for (const db::Row& row : pruned) {
    EXPECT_EQ(row.Text(1), "retention pruned");
    EXPECT_FALSE(fs::exists(row.Text(0))) << row.Text(0);
  }
  // The first of the eleven is among them; every kept one still matches its own file.
  EXPECT_EQ(DB().QueryRow(ctx_, "SELECT status FROM backups WHERE id = $1", made[0]["id"].get<std::string>())
                .Text(0),
            "failed");
  for (size_t i = 1; i < made.size(); ++i) {
    EXPECT_EQ(FileSha256(made[i]["file_path"]), made[i]["checksum"]) << i;
  }
  // The list still shows the pruned one.
  bool listed = false;
  Json list = Parse(admin_->Get("/api/v1/backups"));
  for (const Json& b : list["data"]) listed |= b["id"] == made[0]["id"];
  EXPECT_TRUE(listed);
}

// Reading the backup's row can fail for reasons that have nothing to do with the id: those are
// answered for what they are, and the backup stays restorable.
TEST_F(BackupTest, AFailedReadOfTheBackupIsNotAMissingBackup) {
  Json m = CreateBackup();
  std::string id = m["id"];
  struct Case {
    const char* what;
    const char* fail;  // run by the holder with the waiting session's pid
    int status;
    std::string want;
  } cases[] = {
      {"a lost connection", "SELECT pg_terminate_backend($1)", 503, "unavailable: Service unavailable"},
      {"a cancelled statement", "SELECT pg_cancel_backend($1)", 500, "internal_error: Internal server error"},
  };
  for (const Case& c : cases) {
    testutil::LockHolder holder(h_->DatabaseURL(), "LOCK TABLE backups IN ACCESS EXCLUSIVE MODE");
    auto restore =
        std::async(std::launch::async, [&] { return admin_->Post("/api/v1/backups/" + id + "/restore"); });
    holder.Conn().Exec(holder.Ctx(), c.fail, holder.Waiter());
    HTTPResponse r = restore.get();
    EXPECT_EQ(ErrorText(r), c.want) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
  }
  EXPECT_EQ(DB().QueryRow(ctx_, "SELECT status FROM backups WHERE id = $1", id).Text(0), "completed");
}

TEST_F(BackupTest, RestoreRefusesWhatItCannotTrustBeforeTouchingAnything) {
  EXPECT_EQ(ErrorText(admin_->Post("/api/v1/backups/not-a-uuid/restore")), "not_found: backup not found");
  EXPECT_EQ(ErrorText(admin_->Post("/api/v1/backups/00000000-0000-0000-0000-000000000000/restore")),
            "not_found: backup not found");

  // A file changed by one byte: refused, the row stays completed.
  Json m = CreateBackup();
  std::string path = m["file_path"], id = m["id"];
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f.put('\x7f');
  }
  HTTPResponse r = admin_->Post("/api/v1/backups/" + id + "/restore");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(ErrorText(r), "invalid_state: backup integrity check failed");
  EXPECT_EQ(DB().QueryRow(ctx_, "SELECT status FROM backups WHERE id = $1", id).Text(0), "completed");
  // Only a completed backup can be restored.
  DB().Exec(ctx_, "UPDATE backups SET status = 'restored' WHERE id = $1", id);
  EXPECT_EQ(ErrorText(admin_->Post("/api/v1/backups/" + id + "/restore")), "not_found: backup not found");

  // A truncated dump whose row's checksum matches it: pg_restore fails in its one transaction and every
  // row stays in place.
  Json t = CreateBackup();
  std::string tpath = t["file_path"], tid = t["id"];
  fs::resize_file(tpath, fs::file_size(tpath) * 2 / 3);
  DB().Exec(ctx_, "UPDATE backups SET checksum = $1 WHERE id = $2", FileSha256(tpath), tid);
  int64_t users = Count("SELECT count(*) FROM users"), perms = Count("SELECT count(*) FROM permissions"),
          settings = Count("SELECT count(*) FROM settings"), backups = Count("SELECT count(*) FROM backups");
  r = admin_->Post("/api/v1/backups/" + tid + "/restore");
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(
      base::StartsWith(Parse(r)["error"]["message"].get<std::string>(), "restore failed: pg_restore: "))
      << r.body;
  EXPECT_EQ(Count("SELECT count(*) FROM users"), users);
  EXPECT_EQ(Count("SELECT count(*) FROM permissions"), perms);
  EXPECT_EQ(Count("SELECT count(*) FROM settings"), settings);
  EXPECT_EQ(Count("SELECT count(*) FROM backups"), backups);
  EXPECT_EQ(admin_->Get("/api/v1/auth/me").status, 200);
  // The backup is left as it was, with why its restore failed, and may be tried again.
  db::Row after = DB().QueryRow(ctx_, "SELECT status, error FROM backups WHERE id = $1", tid);
  EXPECT_EQ(after.Text(0), "completed");
  EXPECT_EQ(after.Text(1), Parse(r)["error"]["message"].get<std::string>());
  r = admin_->Post("/api/v1/backups/" + tid + "/restore");
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(DB().QueryRow(ctx_, "SELECT status FROM backups WHERE id = $1", tid).Text(0), "completed");
}

TEST_F(BackupTest, ASecondBackupWhileOneRunsIsRefused) {
  // A table held exclusively makes the dump wait for it.
  std::unique_ptr<db::Conn> lock = db::Conn::Open(ctx_, h_->DatabaseURL());
  lock->ExecScript(ctx_, "BEGIN; LOCK TABLE audit_log IN ACCESS EXCLUSIVE MODE");
  auto first = std::async(std::launch::async, [&] { return admin_->Post("/api/v1/backups", "{}"); });
  // Until the dump waits on the lock.
  bool waiting = false;
  for (int i = 0; i < 600 && !waiting; ++i) {
    // Only this database's waits: other suites share the server.
    waiting = Count(
                  "SELECT count(*) FROM pg_locks l JOIN pg_database d ON d.oid = l.database "
                  "WHERE NOT l.granted AND d.datname = current_database()") > 0;
    if (!waiting) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(waiting) << "the dump never reached the locked table";
  HTTPResponse second = admin_->Post("/api/v1/backups", "{}");
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(ErrorText(second), "invalid_state: A backup or restore is already in progress");
  HTTPResponse restore = admin_->Post("/api/v1/backups/00000000-0000-0000-0000-000000000000/restore");
  EXPECT_EQ(ErrorText(restore), "invalid_state: A backup or restore is already in progress");
  lock->ExecScript(ctx_, "ROLLBACK");
  EXPECT_EQ(first.get().status, 201);
  EXPECT_EQ(admin_->Post("/api/v1/backups", "{}").status, 201);
}

TEST_F(BackupTest, OnlyBackupManagersReachTheRoutes) {
  h_->CreateRole("backup_viewer_role", {"settings.view"});
  h_->CreateUser("backup-viewer", "viewer-password-1", {"backup_viewer_role"});
  Client viewer = h_->Login("backup-viewer", "viewer-password-1");
  EXPECT_EQ(viewer.Get("/api/v1/backups").status, 403);
  EXPECT_EQ(viewer.Post("/api/v1/backups", "{}").status, 403);
  EXPECT_EQ(viewer.Post("/api/v1/backups/00000000-0000-0000-0000-000000000000/restore").status, 403);
}

// A restore returns every table to the time of its dump; the backups table keeps the rows of every
// backup (their files are still on disk), sign-ins after the dump are gone and grants are read afresh.
TEST(BackupRestore, TheDatabaseReturnsToItsDumpAndKeepsItsLaterBackups) {
  Harness h("backup_restore");
  base::Context ctx;
  Client admin = h.Admin();
  h.CreateRole("restore_role", {"settings.view"});
  std::string clerk_id = h.CreateUser("restore-clerk", "clerk-password-1", {"restore_role"});
  // Signed in before the dump, and not checked for a permission yet.
  Client clerk = h.Login("restore-clerk", "clerk-password-1");

  HTTPResponse made = admin.Post("/api/v1/backups", "{}");
  ASSERT_EQ(made.status, 201) << made.body;
  std::string id = Parse(made)["data"]["id"];

  // After the dump: a renamed company, a new grant (already in the clerk's cache), a new sign-in and a
  // newer backup.
  ASSERT_EQ(admin.Put("/api/v1/settings/profile", R"({"name":"Renamed Co","address":"","phone":""})").status,
            204);
  h.DB().Exec(
      ctx,
      "INSERT INTO role_permissions (role_id, permission_id) SELECT r.id, p.id FROM roles r, permissions p "
      "WHERE r.name = 'restore_role' AND p.code = 'devices.view'");
  ASSERT_EQ(clerk.Get("/api/v1/devices").status, 200);
  Client later = h.Admin();
  HTTPResponse newer = admin.Post("/api/v1/backups", "{}");
  ASSERT_EQ(newer.status, 201);
  Json newer_meta = Parse(newer)["data"];

  HTTPResponse r = admin.Post("/api/v1/backups/" + id + "/restore");
  ASSERT_EQ(r.status, 204) << r.body;

  EXPECT_EQ(h.DB().QueryRow(ctx, "SELECT name FROM companies").Text(0), "Halvorn Restaurant Co.");
  EXPECT_EQ(clerk.Get("/api/v1/devices").status, 403) << "the permission cache was cleared";
  EXPECT_EQ(admin.Get("/api/v1/auth/me").status, 200);
  EXPECT_EQ(later.Get("/api/v1/auth/me").status, 401) << "a session of after the dump is gone";
  EXPECT_EQ(clerk_id,
            h.DB().QueryRow(ctx, "SELECT id::text FROM users WHERE username = 'restore-clerk'").Text(0));

  db::Row back = h.DB().QueryRow(ctx, "SELECT status, checksum, file_path FROM backups WHERE id = $1",
                                 newer_meta["id"].get<std::string>());
  EXPECT_EQ(back.Text(0), "completed");
  EXPECT_EQ(back.Text(1), newer_meta["checksum"]);
  EXPECT_EQ(back.Text(2), newer_meta["file_path"]);
  EXPECT_EQ(h.DB().QueryRow(ctx, "SELECT status FROM backups WHERE id = $1", id).Text(0), "restored");

  // The newer backup can itself be restored: the rename comes back.
  ASSERT_EQ(admin.Post("/api/v1/backups/" + newer_meta["id"].get<std::string>() + "/restore").status, 204);
  EXPECT_EQ(h.DB().QueryRow(ctx, "SELECT name FROM companies").Text(0), "Renamed Co");
}

// Every backup restored counts among the ten kept: the directory never holds more files than that, however
// many restores there were.
TEST(BackupRestore, RestoredBackupsCountInRetention) {
  Harness h("backup_retention");
  base::Context ctx;
  Client admin = h.Admin();
  std::vector<Json> made;
  for (int i = 0; i < kKeep + 2; ++i) {
    HTTPResponse r = admin.Post("/api/v1/backups", "{}");
    ASSERT_EQ(r.status, 201) << r.body;
    made.push_back(Parse(r)["data"]);
    r = admin.Post("/api/v1/backups/" + made.back()["id"].get<std::string>() + "/restore");
    ASSERT_EQ(r.status, 204) << i << ": " << r.body;
  }
  const size_t pruned = made.size() - static_cast<size_t>(kKeep);
  fs::path dir = fs::path(made[0]["file_path"].get<std::string>()).parent_path();
  std::set<std::string> files, newest;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) files.insert(e.path().string());
  for (size_t i = pruned; i < made.size(); ++i) newest.insert(made[i]["file_path"].get<std::string>());
  EXPECT_EQ(files, newest);
  for (size_t i = 0; i < made.size(); ++i) {
    db::Row row = h.DB().QueryRow(ctx, "SELECT status, COALESCE(error, '') FROM backups WHERE id = $1",
                                  made[i]["id"].get<std::string>());
    EXPECT_EQ(row.Text(0) + " " + row.Text(1), i < pruned ? "failed retention pruned" : "restored ") << i;
  }
}

// A backup taken before the newest migration comes back with the schema the server reads: the restore
// applies what the backup lacks, and whatever the newer schema keeps by itself is made afresh.
TEST(BackupRestore, ABackupOfAnOlderSchemaComesBackUpToDate) {
  fs::path dir = fs::temp_directory_path() / ("mrv-backup-older-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::map<std::string, std::string> env = kToolFacingEnv;
  env["MRV_BACKUP_DIR"] = dir.string();
  Harness h("backup_older", env);
  base::Context ctx;
  Client admin = h.Admin();
  const std::vector<base::EmbeddedFile>& files = db::MigrationFiles();
  const std::string newest(files.back().name);

  // A database one migration behind, with a product sold once, dumped as a backup would be.
  testutil::TempDatabase older("backup_older_schema");
  {
    std::unique_ptr<db::DB> d = db::DB::Connect(ctx, older.URL());
    d->Migrate(ctx, std::vector<base::EmbeddedFile>(files.begin(), files.end() - 1));
    d->Exec(ctx, R"sql(
WITH c AS (INSERT INTO companies (name) VALUES ('Older Co') RETURNING id),
     b AS (INSERT INTO branches (company_id, name) SELECT id, 'b' FROM c RETURNING id),
     p AS (INSERT INTO products (branch_id, name, price) SELECT id, 'Tea', 2 FROM b RETURNING id, branch_id),
     o AS (INSERT INTO orders (branch_id, order_no, dining_option, status)
           SELECT branch_id, 'OLD-1', 'takeaway', 'paid' FROM p RETURNING id)
INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, line_total)
SELECT o.id, p.id, 'Tea', 2, 3, 6 FROM o, p
)sql");
    d->Close();
  }
  const std::string file = (dir / "older.dump").string();
  Connection c = SplitPassword(older.URL());
  ToolResult dumped = RunTool(ctx, "pg_dump", {"-Fc", "-f", file, "-d", c.url}, c.password);
  ASSERT_TRUE(dumped.Succeeded()) << dumped.output;
  std::string id = h.DB()
                       .QueryRow(ctx,
                                 "INSERT INTO backups (file_path, status, checksum, size_bytes, kind) "
                                 "VALUES ($1, 'completed', $2, $3, 'manual') RETURNING id",
                                 file, FileSha256(file), static_cast<int64_t>(fs::file_size(file)))
                       .Text(0);

  HTTPResponse r = admin.Post("/api/v1/backups/" + id + "/restore");
  ASSERT_EQ(r.status, 204) << r.body;
  EXPECT_EQ(h.DB().QueryRow(ctx, "SELECT name FROM companies").Text(0), "Older Co");
  EXPECT_EQ(h.DB().QueryRow(ctx, "SELECT max(name) FROM schema_migrations").Text(0), newest);
  const std::string logged = "INFO migrations applied after the restore count=1 latest=" + newest;
  EXPECT_TRUE(testutil::Eventually([&] { return h.Process().Stderr().find(logged) != std::string::npos; }))
      << h.Process().Stderr();
  // The restored history's sales figures, and their upkeep.
  auto figures = [&] {
    return h.DB().QueryRow(ctx, "SELECT COALESCE(sum(quantity), 0)::text FROM product_sales").Text(0);
  };
  EXPECT_EQ(figures(), "3.00");
  h.DB().Exec(ctx, "UPDATE orders SET status = 'refunded'");
  EXPECT_EQ(figures(), "0.00");
  fs::remove_all(dir);
}

TEST(BackupMissingTools, WithoutTheToolsNothingIsRecorded) {
  fs::path dir = fs::temp_directory_path() / ("mrv-backup-notools-" + std::to_string(::getpid()));
  Harness h("backup_notools", {{"PATH", "/nonexistent"}, {"MRV_BACKUP_DIR", dir.string()}});
  base::Context ctx;
  Client admin = h.Admin();
  HTTPResponse r = admin.Post("/api/v1/backups", "{}");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(ErrorText(r), "internal_error: backup failed: ");
  EXPECT_EQ(h.DB().QueryRow(ctx, "SELECT count(*) FROM backups").Int(0), 0);
  EXPECT_TRUE(fs::is_empty(dir)) << "the file made ready for the dump stayed";
  fs::remove_all(dir);

  // A recorded backup whose file is sound, and no restore tool.
  std::string path =
      fs::temp_directory_path() / ("mrv-backup-notools-" + std::to_string(::getpid()) + ".dump");
  { std::ofstream(path) << "not a dump"; }
  std::string id = h.DB()
                       .QueryRow(ctx,
                                 "INSERT INTO backups (file_path, status, checksum, size_bytes, kind) "
                                 "VALUES ($1, 'completed', $2, 10, 'manual') RETURNING id::text",
                                 path, FileSha256(path))
                       .Text(0);
  r = admin.Post("/api/v1/backups/" + id + "/restore");
  fs::remove(path);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(ErrorText(r), "internal_error: restore failed: ");
  db::Row row = h.DB().QueryRow(ctx, "SELECT status, error FROM backups WHERE id = $1", id);
  EXPECT_EQ(row.Text(0), "completed");
  EXPECT_EQ(row.Text(1), "restore failed: ");
}

// The embedded PostgreSQL refuses root: as root the server runs as the test user.
TEST(BackupEmbedded, BackupChangeRestoreOnTheEmbeddedServer) {
  fs::path dir = fs::temp_directory_path() / ("mrv-backup-emb-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string binary = testutil::ServerBinary();
  std::string user;
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (::geteuid() == 0) {
    passwd* pw = ::getpwnam("mirevo-test");
    if (!pw) GTEST_SKIP() << "no user mirevo-test to run PostgreSQL as";
    user = "mirevo-test";
    uid = pw->pw_uid;
    gid = pw->pw_gid;
    fs::copy_file(binary, dir / "mirevo");
    binary = (dir / "mirevo").string();
    for (const auto& p : {dir, fs::path(binary)}) ASSERT_EQ(::chown(p.c_str(), uid, gid), 0);
  }
  // PostgreSQL cannot take port 0: a reserved port, which no concurrent test gets.
  int pg_port = testutil::ReservePorts();
  const std::string password = "emb p@ss/w:rd";
  {
    // Where the server puts its backups by default.
    SmallDisk disk(dir / "backups", uid, gid);
    std::map<std::string, std::string> env = kToolFacingEnv;
    env.insert({{"MRV_EMBEDDED_PG_PASSWORD", password},
                {"MRV_BOOTSTRAP_ADMIN_PASSWORD", "owner-password-1"},
                {"MRV_PG_PORT", std::to_string(pg_port)},
                {"MRV_LOGIN_RATE_LIMIT", "100000"},
                {"MRV_HTTP_ADDR", "127.0.0.1:0"}});
    testutil::ServerProcess server(binary, env, dir.string(), user);
    std::string base = server.WaitServing(120s);
    ASSERT_NE(base, "") << server.Stdout() << server.Stderr();
    HTTPResponse login = testutil::Send("POST", base + "/api/v1/auth/login",
                                        R"({"username":"admin","password":"owner-password-1"})",
                                        {{"Content-Type", "application/json"}});
    ASSERT_EQ(login.status, 200) << login.body;
    std::string session = testutil::CookieFrom(login, "mrv_session"),
                csrf = testutil::CookieFrom(login, "mrv_csrf");
    auto call = [&](const std::string& method, const std::string& path, const std::string& body) {
      return testutil::Send(method, base + "/api/v1" + path, body,
                            {{"Content-Type", "application/json"},
                             {"Cookie", "mrv_session=" + session + "; mrv_csrf=" + csrf},
                             {"X-CSRF-Token", csrf}});
    };
    HTTPResponse made = call("POST", "/backups", "{}");
    ASSERT_EQ(made.status, 201) << made.body << server.Stderr();
    Json m = Parse(made)["data"];
    EXPECT_EQ(m["file_path"].get<std::string>().rfind("backups/mrv-backup-", 0), 0u) << m["file_path"];
    ASSERT_EQ(call("PUT", "/settings", R"({"key":"receipt_settings","value":{"footer":"changed"}})").status,
              204);
    HTTPResponse restored = call("POST", "/backups/" + m["id"].get<std::string>() + "/restore", "");
    EXPECT_EQ(restored.status, 204) << restored.body << server.Stderr();
    Json settings = Parse(call("GET", "/settings", ""))["data"]["settings"];
    EXPECT_EQ(settings["receipt_settings"]["footer"], "Thank you for dining with us!");

    std::string url = "postgres://mrv:emb%20p%40ss%2Fw%3Ard@127.0.0.1:" + std::to_string(pg_port) +
                      "/mirevo?sslmode=disable";
    FailuresLeaveNoTrace({call, url, server.Pid(), password, &disk});
    EXPECT_EQ(server.Stderr().find(password), std::string::npos);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(60s), 0) << server.Stderr();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace mirevo::backup
