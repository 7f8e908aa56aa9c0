/*
 * Exercises the update check against a loopback HTTP server, with real Ed25519 signatures.
 * Fetching tests give TestServer a handler that writes the answer, call Check or a CheckAndApply
 * function on its URL, and compare the decoded release, the error text or the recorded file.
 * Manifests come from Signed, which uses a key pair generated at run time, or from BuiltinSigned,
 * whose fixed signature belongs to the built-in key. The fixture gives each of its tests a fresh
 * directory. Handlers run on the server's thread, so what they share with a test is guarded by a
 * mutex, an atomic or the join in Stop.
 */
#include "internal/updater/updater.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "internal/base/errors.h"
#include "internal/base/json.h"
#include "internal/testutil/clock.h"

namespace mirevo::updater {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// The escaped bytes are the UTF-8 form of the dash in ApplyWithKey's message, which the tests
// compare byte for byte.
const std::string kRejected = "invalid signature \xE2\x80\x94 update rejected";

// ---- a small HTTP/1.1 server on 127.0.0.1 ----

// Serves one connection at a time: reads the request head, records its request line and leaves the
// answer to the handler.
class TestServer {
 public:
  using Handler = std::function<void(int fd)>;

  // The socket is already listening when the constructor returns, so a client may connect before
  // the thread reaches accept.
  explicit TestServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port asks the kernel for a free one, and getsockname reads back which it chose.
    // Tests running side by side thus do not collide.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("test server: cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TestServer() { Stop(); }

  // May be called more than once: after the join the thread is no longer joinable, so the
  // destructor's call returns at once. The join waits for a running handler, so values it wrote
  // are final afterwards. The descriptor is closed only then, when accept can no longer be using
  // it.
  void Stop() {
    if (!thread_.joinable()) return;
    ::shutdown(listen_fd_, SHUT_RDWR);  // wakes accept
    thread_.join();
    ::close(listen_fd_);
  }

  std::string URL(const std::string& path = "/releases/latest") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Returns a copy made under the lock, because Serve may append while the test looks.
  std::vector<std::string> RequestLines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  void Serve() {
    for (;;) {
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      // A failed accept is how Stop ends the loop.
      if (fd < 0) return;
      std::string head;
      char buf[4096];
      // The head may arrive in several pieces, so it is gathered up to its blank line. A client
      // that hangs up early ends the loop as well.
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        // Recorded before the handler runs, so a test can see that a request has arrived while its
        // answer is still held back. The lock is released first, as a handler may block for a long
        // time.
        lines_.push_back(head.substr(0, head.find("\r\n")));
      }
      handler_(fd);
      ::close(fd);
    }
  }

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

// Sends all of data; false once the peer is gone.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // Without MSG_NOSIGNAL, writing to a client that has hung up would raise SIGPIPE and end the
    // test process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The declared length is independent of what is sent, which lets a test promise a huge body. The
// connection is announced as closing because Serve closes it after each answer.
std::string Head(int status, uint64_t content_length) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(content_length) +
         "\r\nConnection: close\r\n\r\n";
}

TestServer::Handler Answer(int status, std::string body) {
  // Captures copies, so the handler stays valid after the arguments of Answer are gone.
  return [status, body](int fd) { SendAll(fd, Head(status, body.size()) + body); };
}

// ---- manifests and keys ----

struct KeyPair {
  Bytes public_key = Bytes(crypto_sign_PUBLICKEYBYTES);
  Bytes secret_key = Bytes(crypto_sign_SECRETKEYBYTES);
  KeyPair() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    crypto_sign_keypair(public_key.data(), secret_key.data());
  }

  // Hex signature over "version|checksum".
  std::string Sign(const std::string& version, const std::string& checksum) const {
    // Has to build the same bytes as VerifyWithKey, or no signature made here would verify.
    std::string msg = version + "|" + checksum;
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                         secret_key.data());
    // Two digits a byte and a terminating NUL: 64 signature bytes need 129 characters.
    char hex[2 * crypto_sign_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, sig, sizeof sig);
    return hex;
  }
};

const KeyPair& TestKey() {
  // One pair serves the whole process. Ed25519 signatures are deterministic, so two Signed calls
  // with equal arguments give equal releases, which several comparisons rely on.
  static const KeyPair key;
  return key;
}

Release Signed(const std::string& version, const std::string& checksum) {
  Release r;
  r.version = version;
  r.release_id = "rel-" + version;
  r.checksum = checksum;
  r.signature = TestKey().Sign(version, checksum);
  // Two different non-zero numbers, so a field that is lost or swapped shows in a comparison.
  r.minimum_db_version = 7;
  r.required_migration = 9;
  r.url = "https://releases.example/mirevo-" + version + ".tar.gz";
  return r;
}

// Signed once with the private half of the built-in key.
Release BuiltinSigned() {
  // The stored signature fits only this version and checksum; changing either one makes
  // BuiltinSigned fail verification.
  Release r;
  r.version = "0.2.0";
  r.release_id = "2025-01";
  r.checksum = "sha256:5f0c8e2f1a9b3d7c4e6a8b0d2f4e6a8c0b2d4f6e8a0c2e4b6d8f0a2c4e6b8d0f";
  r.signature =
      "6c0759a8aec0f166a36fc6d07585121b26b9e2534baa3abb387b3f6054790693"
      "e833e60773bea3e1f4ae8af02a8bd6a18df6b29be9e5a20764beaa52e1685601";
  r.minimum_db_version = 3;
  r.required_migration = 9;
  r.url = "https://releases.example/mirevo-0.2.0.tar.gz";
  return r;
}

Json ToJson(const Release& r) {
  // Spells out the member names separately from the code under test, so a renamed member there
  // breaks the comparison. It also serves to compare two releases, as Release has no equality
  // operator.
  return Json{{"version", r.version},
              {"release_id", r.release_id},
              {"checksum", r.checksum},
              {"signature", r.signature},
              {"minimum_supported_db_version", r.minimum_db_version},
              {"required_migration_version", r.required_migration},
              {"url", r.url}};
}

// Gives the message of a standard exception, or an empty string when nothing was thrown, so
// callers compare with an empty string to expect success.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A missing file reads as an empty string, so a comparison with expected content still fails.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  // Drops the file type and keeps the permission bits, including set-id and sticky, so an
  // unexpected special bit shows too.
  return st.st_mode & 07777;
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent test processes apart. Leftovers under the same
    // name are removed before use.
    root_ = fs::temp_directory_path() / ("mrv-updater-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Record(const std::string& version) const {
    // Mirrors the path built by ApplyWithKey. SetUp does not create the data directory, so tests
    // can check whether the code did.
    return root_ / "data" / "pre-update" / ("release-" + version + ".json");
  }

  fs::path root_;
  base::Context ctx_;
};

// ---- keys and signatures ----

TEST(UpdaterKeyTest, BuiltinKeyIsThePublicHalfOfTheReleaseKey) {
  ASSERT_EQ(kReleasePublicKeyHex.size(), 64u);
  auto key = BuiltinPublicKey();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->size(), 32u);

  EXPECT_TRUE(Verify(BuiltinSigned()));
  Release altered = BuiltinSigned();
  // The checksum ends in f, so this changes a single character of the signed message.
  altered.checksum.back() = 'e';
  EXPECT_FALSE(Verify(altered));
  // Whatever a key of the tests signs means nothing to the built-in key.
  EXPECT_FALSE(Verify(Signed("0.2.0", BuiltinSigned().checksum)));
}

TEST(UpdaterKeyTest, VerifyWithKey) {
  const Bytes& key = TestKey().public_key;
  const std::string sig = TestKey().Sign("1.4.0", "abc123");
  std::string upper = sig;
  // The cast to unsigned char matters because toupper is undefined for negative values other than
  // EOF.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  KeyPair other;
  Bytes long_key = key;
  // The first 32 bytes are still the right key, so only the length check can turn this one down.
  long_key.push_back(0);

  struct Case {
    const char* name;
    std::string version, checksum, signature;
    Bytes key;
    bool valid;
  };
  // Each failing case departs from a valid one in one respect. Cutting to 126 digits leaves 63
  // bytes, while 127 digits do not decode. The non-hex and spaced signatures keep 128 characters,
  // so their length is not what fails. Moving the bar gives 1.4.0|abc|123, which differs from the
  // signed 1.4.0|abc123.
  std::vector<Case> cases = {
      {"lower-case hex", "1.4.0", "abc123", sig, key, true},
      {"upper-case hex", "1.4.0", "abc123", upper, key, true},
      {"another version", "1.4.1", "abc123", sig, key, false},
      {"another checksum", "1.4.0", "abc124", sig, key, false},
      {"bar moved", "1.4.0|abc", "123", sig, key, false},
      {"another key", "1.4.0", "abc123", sig, other.public_key, false},
      {"63 bytes", "1.4.0", "abc123", sig.substr(0, 126), key, false},
      {"65 bytes", "1.4.0", "abc123", sig + "00", key, false},
      {"odd digit count", "1.4.0", "abc123", sig.substr(0, 127), key, false},
      {"not hex", "1.4.0", "abc123", sig.substr(0, 127) + "g", key, false},
      {"spaced", "1.4.0", "abc123", " " + sig.substr(1), key, false},
      {"empty signature", "1.4.0", "abc123", "", key, false},
      {"31-byte key", "1.4.0", "abc123", sig, Bytes(key.begin(), key.end() - 1), false},
      {"33-byte key", "1.4.0", "abc123", sig, long_key, false},
      {"empty key", "1.4.0", "abc123", sig, Bytes{}, false},
  };
  for (const Case& c : cases) {
    Release r;
    r.version = c.version;
    r.checksum = c.checksum;
    r.signature = c.signature;
    EXPECT_EQ(VerifyWithKey(r, c.key), c.valid) << c.name;
  }
}

// ---- recording ----

TEST_F(UpdaterTest, ApplyRecordsTheWholeManifestPrivately) {
  Release r = Signed("1.5.0", "sha256:00ff");
  r.url = "https://releases.example/a?b=1&c=<2>";
  fs::path data = root_ / "data";
  mode_t old = ::umask(0);  // the modes must come from the code, not the umask
  std::string err = ErrorOf([&] { ApplyWithKey(ctx_, r, data.string(), TestKey().public_key); });
  ::umask(old);
  // Checked only after the umask is restored, since a failed assertion leaves the test at once and
  // would pass the changed umask on to later tests.
  ASSERT_EQ(err, "");

  // Written out as literal text to pin member order and escaping, which a comparison of parsed
  // JSON would miss.
  EXPECT_EQ(
      ReadFile(Record("1.5.0")),
      "{\"version\":\"1.5.0\",\"release_id\":\"rel-1.5.0\",\"checksum\":\"sha256:00ff\",\"signature\":\"" +
          r.signature +
          "\",\"minimum_supported_db_version\":7,\"required_migration_version\":9,"
          "\"url\":\"https://releases.example/a?b=1\\u0026c=\\u003c2\\u003e\"}");
  EXPECT_EQ(ModeOf(Record("1.5.0")), 0600u);
  EXPECT_EQ(ModeOf(data / "pre-update"), 0750u);
  EXPECT_EQ(ModeOf(data), 0750u);
}

TEST_F(UpdaterTest, ApplyWithTheBuiltinKey) {
  std::string data = (root_ / "data").string();
  ASSERT_EQ(ErrorOf([&] { Apply(ctx_, BuiltinSigned(), data); }), "");
  EXPECT_EQ(Json::parse(ReadFile(Record("0.2.0"))), ToJson(BuiltinSigned()));

  // The signature is genuine but made with the test key, so the built-in key must refuse it and
  // leave no record.
  EXPECT_EQ(ErrorOf([&] { Apply(ctx_, Signed("0.3.0", "sum"), data); }), kRejected);
  EXPECT_FALSE(fs::exists(Record("0.3.0")));
}

TEST_F(UpdaterTest, ApplyReplacesTheSameVersionAndKeepsOthers) {
  std::string data = (root_ / "data").string();
  const Bytes& key = TestKey().public_key;
  ApplyWithKey(ctx_, Signed("1.0.0", "first"), data, key);
  ApplyWithKey(ctx_, Signed("2.0.0", "other"), data, key);
  // A record that was left readable by others ends private again.
  ASSERT_EQ(::chmod(Record("1.0.0").c_str(), 0644), 0);
  // Makes the old record longer than its replacement, so leftover bytes would show if the file
  // were not truncated.
  std::ofstream(Record("1.0.0"), std::ios::app) << std::string(4096, ' ');

  ApplyWithKey(ctx_, Signed("1.0.0", "second"), data, key);
  EXPECT_EQ(ReadFile(Record("1.0.0")), base::Marshal(ToJson(Signed("1.0.0", "second"))));
  EXPECT_EQ(ModeOf(Record("1.0.0")), 0600u);
  EXPECT_EQ(Json::parse(ReadFile(Record("2.0.0")))["checksum"], "other");
}

TEST_F(UpdaterTest, ApplyRejectsWithoutWriting) {
  Release forged = Signed("1.0.0", "sum");
  // The signature still covers 1.0.0|sum, so the new version no longer matches it.
  forged.version = "1.0.1";
  Release bad_hex = Signed("1.0.0", "sum");
  bad_hex.signature = bad_hex.signature.substr(0, 126);
  struct Case {
    const char* name;
    Release release;
    std::string error;
  };
  // The last three versions are properly signed, so it is the file name check that rejects them.
  // The NUL case gives its length, 5, because a plain C string would stop after 1.0.
  std::vector<Case> cases = {
      {"signed for another version", forged, kRejected},
      {"63-byte signature", bad_hex, kRejected},
      {"slash in version, validly signed", Signed("../../escape", "sum"), "invalid release manifest"},
      {"slash at the end", Signed("1.0/", "sum"), "invalid release manifest"},
      {"NUL in version, validly signed", Signed(std::string("1.0\0x", 5), "sum"), "invalid release manifest"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        ErrorOf([&] { ApplyWithKey(ctx_, c.release, (root_ / "data").string(), TestKey().public_key); }),
        c.error)
        << c.name;
  }
  // Proves that both checks come before the directory is made.
  EXPECT_FALSE(fs::exists(root_ / "data")) << "nothing may be created";
}

TEST_F(UpdaterTest, ApplyPassesOnDirectoryFailures) {
  std::ofstream(root_ / "data") << "a file where the data directory should be";
  std::string err = ErrorOf(
      [&] { ApplyWithKey(ctx_, Signed("1.0.0", "sum"), (root_ / "data").string(), TestKey().public_key); });
  // The message names the data directory itself, the path component that is in the way, and not
  // the pre-update directory below it.
  EXPECT_EQ(err, "mkdir " + (root_ / "data").string() + ": Not a directory");
}

// ---- fetching ----

TEST_F(UpdaterTest, CheckSendsTheCurrentVersionAndDecodesTheManifest) {
  Json body = ToJson(Signed("1.6.0", "sha256:1234"));
  // A member unknown to Release must be ignored without an error.
  body["notes"] = Json::array({"ignored"});
  TestServer server(Answer(200, base::Marshal(body)));

  auto r = Check(ctx_, server.URL(), "0.1.0-dev");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(ToJson(*r), ToJson(Signed("1.6.0", "sha256:1234")));
  // Comparing the whole list also proves that exactly one request was made.
  EXPECT_EQ(server.RequestLines(),
            std::vector<std::string>{"GET /releases/latest?current=0.1.0-dev HTTP/1.1"});
}

TEST_F(UpdaterTest, CheckLeavesMissingAndNullMembersEmpty) {
  TestServer server(Answer(200, R"({"version":"1.7.0","checksum":"c","release_id":null})"));
  auto r = Check(ctx_, server.URL(), "0.1.0-dev");
  ASSERT_TRUE(r.has_value());
  // Fields not set here keep their defaults, which is what both the null release_id and the absent
  // members must decode to.
  Release want;
  want.version = "1.7.0";
  want.checksum = "c";
  EXPECT_EQ(ToJson(*r), ToJson(want));
}

TEST_F(UpdaterTest, CheckErrors) {
  struct Case {
    int status;
    std::string body, error;
  };
  // The 500 case carries a usable manifest to show that the status decides before the body. The
  // 200 cases lack a version or checksum, or have an empty version.
  std::vector<Case> cases = {
      {404, "not found", "update endpoint returned 404"},
      {500, R"({"version":"1","checksum":"c"})", "update endpoint returned 500"},
      {204, "", "update endpoint returned 204"},
      {200, R"({"version":"1.8.0","signature":"00"})", "invalid release manifest"},
      {200, R"({"checksum":"c"})", "invalid release manifest"},
      {200, R"({"version":"","checksum":"c"})", "invalid release manifest"},
      {200, "{}", "invalid release manifest"},
  };
  for (const Case& c : cases) {
    TestServer server(Answer(c.status, c.body));
    EXPECT_EQ(ErrorOf([&] { Check(ctx_, server.URL(), "0.1.0-dev"); }), c.error) << c.status << " " << c.body;
  }
}

TEST_F(UpdaterTest, CheckDecodingErrors) {
  // Every body comes with status 200, so decoding is what fails. The last number is 2 to the power
  // 63, one more than a signed 64-bit integer holds.
  for (std::string body : {
           "",
           "not json",
           R"(["version","1"])",
           "null",
           R"({"version":"1","checksum":"c"} trailing)",
           R"({"version":1,"checksum":"c"})",
           R"({"version":"1","checksum":"c","url":{}})",
           R"({"version":"1","checksum":"c","minimum_supported_db_version":"3"})",
           R"({"version":"1","checksum":"c","required_migration_version":1.5})",
           R"({"version":"1","checksum":"c","required_migration_version":9223372036854775808})",
       }) {
    TestServer server(Answer(200, body));
    std::string err = ErrorOf([&] { Check(ctx_, server.URL(), "0.1.0-dev"); });
    // Searching backwards from position 0 matches only at the start. The rest of the message is
    // left open, as its wording depends on what went wrong.
    EXPECT_EQ(err.rfind("decode release manifest: ", 0), 0u) << body << " gave " << err;
  }
}

// A manifest whose JSON text is exactly `size` bytes long.
std::string ManifestOfSize(size_t size) {
  Json doc = ToJson(Signed("1.9.0", "sum"));
  doc["padding"] = "";
  // Measured with empty padding. Each x then adds exactly one byte, so size minus base of them
  // reach the target; size must not be below base, or the subtraction wraps.
  size_t base = base::Marshal(doc).size();
  doc["padding"] = std::string(size - base, 'x');
  return base::Marshal(doc);
}

TEST_F(UpdaterTest, CheckReadsAtMostOneMebibyte) {
  // The sizes are written as numbers and not through kMaxManifestBytes, so a change to the cap
  // makes this test fail.
  std::string at_cap = ManifestOfSize(1048576);
  std::string past_cap = ManifestOfSize(1048577);
  ASSERT_EQ(at_cap.size(), 1048576u);
  ASSERT_EQ(past_cap.size(), 1048577u);

  {
    TestServer server(Answer(200, at_cap));
    auto r = Check(ctx_, server.URL(), "0.1.0-dev");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->version, "1.9.0");
  }
  {
    // Whole, this one would decode: it fails only because its last byte is never read.
    TestServer server(Answer(200, past_cap));
    std::string err = ErrorOf([&] { Check(ctx_, server.URL(), "0.1.0-dev"); });
    EXPECT_EQ(err.rfind("decode release manifest: ", 0), 0u) << err;
  }
}

TEST_F(UpdaterTest, CheckAbandonsAnEndlessBody) {
  constexpr uint64_t kDeclared = uint64_t{1} << 30;
  // Written on the server's thread and read on the test's. It counts whole chunks that were handed
  // to the socket.
  std::atomic<uint64_t> sent{0};
  TestServer server([&](int fd) {
    // Opens a string that is never closed, so the body is invalid JSON wherever it is cut.
    SendAll(fd, Head(200, kDeclared) + "{\"version\":\"");
    std::string chunk(1 << 16, 'x');
    while (sent < kDeclared && SendAll(fd, chunk)) sent += chunk.size();
  });
  std::string err = ErrorOf([&] { Check(ctx_, server.URL(), "0.1.0-dev"); });
  // Joins the server's thread, after which the count no longer changes.
  server.Stop();
  EXPECT_EQ(err.rfind("decode release manifest: ", 0), 0u) << err;
  // Socket buffers take some beyond the mebibyte, but nowhere near the whole body.
  EXPECT_LT(sent.load(), uint64_t{64} << 20);
}

TEST_F(UpdaterTest, CheckTransportErrors) {
  // A port that was free a moment ago refuses connections.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/releases";
  // Reads the request and closes without a byte of answer, which curl reports as an error.
  TestServer hang_up([](int) {});

  // In order: a refused connection, a malformed host, a scheme that is not allowed, text that is
  // no URL, and a server that hangs up.
  for (const std::string& endpoint :
       {refused, std::string("http://[::1"), std::string("file:///etc/hostname"), std::string("not a url"),
        hang_up.URL()}) {
    // None of these may look like a cancellation, so a context error is caught first and counted
    // as a failure.
    try {
      Check(ctx_, endpoint, "0.1.0-dev");
      ADD_FAILURE() << endpoint << " gave no error";
    } catch (const base::ContextError& e) {
      ADD_FAILURE() << endpoint << " gave a context error: " << e.what();
    } catch (const base::Error& e) {
      EXPECT_NE(std::string(e.what()), "") << endpoint;
    }
  }
}

TEST_F(UpdaterTest, EmptyEndpointSendsNothing) {
  EXPECT_FALSE(Check(ctx_, "", "0.1.0-dev").has_value());
  // An empty endpoint is no error here: there is no release to apply, and the data directory stays
  // absent.
  CheckAndApplyUpdate(ctx_, "", (root_ / "data").string(), "0.1.0-dev");
  EXPECT_FALSE(fs::exists(root_ / "data"));
}

TEST_F(UpdaterTest, TheContextEndsARequestThatGetsNoAnswer) {
  // Without cancellation the server hangs up after 120 s, which shows as a slow transport error; it
  // goes at once when the client hangs up.
  auto silent = [](int fd) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 120000);
  };
  using std::chrono::steady_clock;
  {
    TestServer server(silent);
    auto [ctx, cancel] = base::WithCancel(base::Context());
    // Cancelled while the request waits for its answer.
    std::thread canceller([&, cancel = cancel] {
      // Waits until the server has recorded the request. Cancelling earlier could end Check before
      // it sent anything, and the transfer would go untested.
      EXPECT_TRUE(testutil::Eventually([&] { return !server.RequestLines().empty(); }));
      cancel();
    });
    auto start = steady_clock::now();
    std::string err = ErrorOf([&] { Check(ctx, server.URL(), "0.1.0-dev"); });
    auto took = steady_clock::now() - start;
    // Joined before the server goes out of scope, because the thread still refers to it.
    canceller.join();
    EXPECT_EQ(err, "context canceled");
    // Half of the 120 seconds the server would wait, so the bound tells a cancelled request from
    // one that ended by hang-up while leaving room for a slow machine.
    EXPECT_LT(took, std::chrono::seconds(60));  // not when the server hung up
    EXPECT_EQ(server.RequestLines().size(), 1u) << "the request reached the server";
  }
  {
    TestServer server(silent);
    auto start = steady_clock::now();
    try {
      // The temporary context lives until the whole call expression ends, so the reference used
      // during the transfer stays valid.
      Check(base::WithTimeout(base::Context(), std::chrono::milliseconds(200)), server.URL(), "0.1.0-dev");
      ADD_FAILURE() << "no error";
    } catch (const base::ContextError& e) {
      EXPECT_TRUE(e.DeadlineExceeded()) << e.what();
    }
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(60));  // not when the server hung up
  }
}

// ---- the whole check ----

TEST_F(UpdaterTest, CheckAndApplyUpdate) {
  std::string data = (root_ / "data").string();
  {
    TestServer server(Answer(200, base::Marshal(ToJson(BuiltinSigned()))));
    CheckAndApplyUpdate(ctx_, server.URL(), data, "0.1.0-dev");
    EXPECT_EQ(ReadFile(Record("0.2.0")), base::Marshal(ToJson(BuiltinSigned())));
  }
  {
    TestServer server(Answer(200, base::Marshal(ToJson(Signed("3.0.0", "sum")))));
    EXPECT_EQ(ErrorOf([&] { CheckAndApplyUpdate(ctx_, server.URL(), data, "0.1.0-dev"); }), kRejected);
    EXPECT_FALSE(fs::exists(Record("3.0.0")));
    // The same server and manifest now succeed, so the key alone caused the rejection above.
    CheckAndApplyUpdateWithKey(ctx_, server.URL(), data, "0.1.0-dev", TestKey().public_key);
    EXPECT_TRUE(fs::exists(Record("3.0.0")));
  }
  {
    TestServer server(Answer(404, ""));
    // The error from Check passes through unchanged, before anything is applied.
    EXPECT_EQ(ErrorOf([&] { CheckAndApplyUpdate(ctx_, server.URL(), data, "0.1.0-dev"); }),
              "update endpoint returned 404");
  }
}

}  // namespace
}  // namespace mirevo::updater
