/*
 * Checks defaults, fallbacks, the order of checks and directory creation by loading configurations
 * from maps instead of the process environment. The fixture gives each test its own folder, and
 * Base supplies a set of variables that loads successfully, of which a test changes the few it is
 * about. Successful loads really create directories, so tests that expect none to exist have to
 * start without them.
 */
#include "internal/config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "internal/base/errors.h"

namespace mirevo::config {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and tests apart. Removing the folder
    // first clears what an earlier process with the same id may have left.
    root_ = fs::temp_directory_path() / ("mrv-config-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A usable environment with the directories inside the test's own folder.
  Env Base() const {
    // Names neither a database URL nor the embedded switch, so the embedded server is on and its
    // password is needed.
    return {{"MRV_DATA_DIR", (root_ / "data").string()},
            {"MRV_BACKUP_DIR", (root_ / "backups").string()},
            {"MRV_EMBEDDED_PG_PASSWORD", "pw"}};
  }

  // Returns an empty string when loading succeeds, so a caller comparing it with an expected
  // message also notices a missing failure.
  std::string LoadError(const Env& env) {
    try {
      Load(env);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  fs::path root_;
};

TEST_F(ConfigTest, Defaults) {
  // The directory defaults are relative to the working directory.
  auto cwd = fs::current_path();
  // The working directory belongs to the whole process, so it is put back before the checks; these
  // look for the folders under root_ instead.
  fs::current_path(root_);
  Config c = Load(Env{{"MRV_EMBEDDED_PG_PASSWORD", "pw"}});
  fs::current_path(cwd);

  EXPECT_EQ(c.env, "development");
  EXPECT_EQ(c.http_addr, "0.0.0.0:8080");
  EXPECT_EQ(c.database_url, "");
  EXPECT_EQ(c.data_dir, "./data");
  EXPECT_EQ(c.backup_dir, "./backups");
  EXPECT_EQ(c.local_hostname, kDefaultLocalHostname);
  EXPECT_EQ(c.session_ttl, std::chrono::hours(12));
  EXPECT_EQ(c.update_endpoint, "");
  EXPECT_EQ(c.ai_provider, "mock");
  EXPECT_EQ(c.login_rate_limit, 10);
  EXPECT_TRUE(c.embedded_pg);
  EXPECT_EQ(c.pg_port, 5432);
  EXPECT_EQ(c.log_file, "");
  EXPECT_EQ(c.bootstrap_admin_password, "");
  EXPECT_TRUE(fs::is_directory(root_ / "data"));
  EXPECT_TRUE(fs::is_directory(root_ / "backups"));
}

TEST_F(ConfigTest, DirectoriesAreCreatedWithParentsAndMode0750) {
  // The umask is cleared around the load, since one such as 077 would turn 0750 into 0700 and hide
  // what was asked for. The created parent must have the same mode as the last directory.
  Env env = Base();
  env["MRV_DATA_DIR"] = (root_ / "a" / "b" / "data").string();
  ::mode_t old = ::umask(0);
  Load(env);
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "a" / "b" / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  ASSERT_EQ(::stat((root_ / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST_F(ConfigTest, EmptyValuesMeanDefaults) {
  Env env = Base();
  // These variables are present but empty, which must give the same result as leaving them out.
  env["MRV_HTTP_ADDR"] = "";
  env["MRV_ENV"] = "";
  env["MRV_AI_PROVIDER"] = "";
  Config c = Load(env);
  EXPECT_EQ(c.http_addr, "0.0.0.0:8080");
  EXPECT_EQ(c.env, "development");
  EXPECT_EQ(c.ai_provider, "mock");
}

TEST_F(ConfigTest, ValuesAreTakenUntrimmed) {
  Env env = Base();
  env["MRV_HTTP_ADDR"] = " 127.0.0.1:9000";
  env["MRV_LOCAL_HOSTNAME"] = "till-1";
  // The leading space survives, since texts are neither trimmed nor checked as addresses. The
  // second load also shows that existing directories are no error.
  EXPECT_EQ(Load(env).http_addr, " 127.0.0.1:9000");
  EXPECT_EQ(Load(env).local_hostname, "till-1");
}

TEST_F(ConfigTest, NumberFallbacks) {
  struct Case {
    const char* var;
    const char* value;
    int64_t want;
  };
  // The cases sit on both sides of each limit. Zero is a valid port but not a valid rate or
  // duration, and 3000000 hours parses but exceeds the nanosecond range, while the twenty-digit
  // value already fails in ParseInt.
  const Case cases[] = {
      {"MRV_PG_PORT", "65534", 65534},
      {"MRV_PG_PORT", "65535", 5432},
      {"MRV_PG_PORT", "0", 0},
      {"MRV_PG_PORT", "-1", 5432},
      {"MRV_PG_PORT", "6000x", 5432},
      {"MRV_PG_PORT", "6000", 6000},
      {"MRV_PG_PORT", " 6000", 5432},
      {"MRV_LOGIN_RATE_LIMIT", "0", 10},
      {"MRV_LOGIN_RATE_LIMIT", "-3", 10},
      {"MRV_LOGIN_RATE_LIMIT", "ten", 10},
      {"MRV_LOGIN_RATE_LIMIT", "1", 1},
      {"MRV_SESSION_TTL_HOURS", "many", 12},
      {"MRV_SESSION_TTL_HOURS", "0", 12},
      {"MRV_SESSION_TTL_HOURS", "-5", 12},
      {"MRV_SESSION_TTL_HOURS", "1", 1},
      {"MRV_SESSION_TTL_HOURS", "+24", 24},
      // More hours than a nanosecond count holds.
      {"MRV_SESSION_TTL_HOURS", "3000000", 12},
      {"MRV_SESSION_TTL_HOURS", "99999999999999999999", 12},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.var) + "=" + tc.value);
    Env env = Base();
    env[tc.var] = tc.value;
    Config c = Load(env);
    std::string var = tc.var;
    // The duration is stored in nanoseconds, so it is converted back to hours to compare with the
    // table.
    int64_t got = var == "MRV_PG_PORT" ? c.pg_port
                  : var == "MRV_LOGIN_RATE_LIMIT"
                      ? c.login_rate_limit
                      : std::chrono::duration_cast<std::chrono::hours>(c.session_ttl).count();
    EXPECT_EQ(got, tc.want);
  }
}

TEST_F(ConfigTest, EmbeddedSwitch) {
  struct Case {
    const char* url;
    const char* embedded;
    bool want;
  };
  // Words such as "no" and "false" leave the server on, as only "0" turns it off. That value is
  // tested with the failing checks, because without a URL it makes loading throw.
  const Case cases[] = {
      {"", "", true},
      {"", "1", true},
      {"", "no", true},
      {"", "false", true},
      {"", "00", true},
      {"postgres://x/y", "1", false},
      {"postgres://x/y", "", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string("url=") + tc.url + " embedded=" + tc.embedded);
    Env env = Base();
    env["MRV_DATABASE_URL"] = tc.url;
    env["MRV_EMBEDDED_PG"] = tc.embedded;
    EXPECT_EQ(Load(env).embedded_pg, tc.want);
  }
}

TEST_F(ConfigTest, ChecksInOrder) {
  // A URL makes the embedded password unnecessary.
  Env url = Base();
  url.erase("MRV_EMBEDDED_PG_PASSWORD");
  url["MRV_DATABASE_URL"] = "postgres://u@h/d";
  EXPECT_NO_THROW(Load(url));
  // The successful load above created both directories; they must go, or the checks below for
  // their absence would fail.
  fs::remove_all(root_ / "data");
  fs::remove_all(root_ / "backups");

  const std::string no_url =
      "MRV_DATABASE_URL is required (or enable the embedded PostgreSQL with MRV_EMBEDDED_PG=1)";
  struct Case {
    Env changes;
    std::vector<std::string> unset;
    std::string want_prefix;
  };
  // Each case may break two rules at once, and the expected text shows which check came first. The
  // last two show that the environment name is case-sensitive and that a quote inside it is
  // escaped in the message.
  const Case cases[] = {
      {{{"MRV_EMBEDDED_PG", "0"}}, {}, no_url},
      // The first failing check wins: no URL before a bad environment name.
      {{{"MRV_EMBEDDED_PG", "0"}, {"MRV_ENV", "bogus"}}, {}, no_url},
      {{}, {"MRV_EMBEDDED_PG_PASSWORD"}, "MRV_EMBEDDED_PG_PASSWORD is required"},
      {{{"MRV_ENV", "bogus"}}, {"MRV_EMBEDDED_PG_PASSWORD"}, "MRV_EMBEDDED_PG_PASSWORD is required"},
      {{{"MRV_ENV", "Production"}}, {}, "invalid MRV_ENV \"Production\""},
      {{{"MRV_ENV", "te\"st"}}, {}, "invalid MRV_ENV \"te\\\"st\""},
  };
  for (const auto& tc : cases) {
    Env env = Base();
    for (const auto& [k, v] : tc.changes) env[k] = v;
    for (const auto& k : tc.unset) env.erase(k);
    SCOPED_TRACE(tc.want_prefix);
    std::string err = LoadError(env);
    // Only the start is compared, so a case can leave out the advice at the end of a message. An
    // empty error fails here too.
    EXPECT_EQ(err.substr(0, tc.want_prefix.size()), tc.want_prefix) << err;
    // A failed check creates no directory.
    EXPECT_FALSE(fs::exists(root_ / "data"));
    EXPECT_FALSE(fs::exists(root_ / "backups"));
  }
  // Runs after the table because these loads succeed and create the directories.
  for (const char* env_name : {"development", "test", "production"}) {
    Env env = Base();
    env["MRV_ENV"] = env_name;
    EXPECT_EQ(Load(env).env, env_name);
  }
}

TEST_F(ConfigTest, DataDirThatIsAFile) {
  auto file = root_ / "occupied";
  std::ofstream(file) << "x";
  Env env = Base();
  env["MRV_DATA_DIR"] = file.string();
  try {
    Load(env);
    FAIL() << "Load succeeded";
  } catch (const base::Error& e) {
    // The outer prefix names the configured directory and the rest is the text of the failed
    // mkdir. The error must also carry that failure as a nested exception, or the cast below
    // throws.
    EXPECT_EQ(std::string(e.what()),
              "create dir " + file.string() + ": mkdir " + file.string() + ": Not a directory");
    // The cause stays available.
    EXPECT_TRUE(base::FindInChain<base::Error>(dynamic_cast<const std::nested_exception&>(e).nested_ptr())
                    .has_value());
  }
  // The data directory is handled first, so its failure must stop the load before the backup
  // directory is made.
  EXPECT_FALSE(fs::exists(root_ / "backups"));
}

TEST_F(ConfigTest, BackupDirFailureLeavesDataDir) {
  auto file = root_ / "occupied";
  std::ofstream(file) << "x";
  Env env = Base();
  // A path below a regular file can't be created, whatever permissions the test runs with.
  env["MRV_BACKUP_DIR"] = (file / "sub").string();
  std::string err = LoadError(env);
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  EXPECT_EQ(err.rfind("create dir " + (file / "sub").string() + ": ", 0), 0u) << err;
  EXPECT_TRUE(fs::is_directory(root_ / "data"));
}

}  // namespace
}  // namespace mirevo::config
