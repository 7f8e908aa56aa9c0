/*
 * Fetches a release manifest over HTTP, verifies its signature and records it as a JSON file under
 * the data directory. Data flows from Get through Decode into a Release, which Check returns
 * without having looked at the signature. ApplyWithKey then calls VerifyWithKey before it touches
 * the disk, and the CheckAndApply functions chain both halves. The signature covers the version
 * and checksum, while the other members are recorded as received. Malformed keys and signatures
 * make the verify functions answer false; failures elsewhere travel as exceptions. The state
 * shared between calls is the one-time initialisation of curl and libsodium.
 */
#include "internal/updater/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <memory>

#include "internal/base/errors.h"
#include "internal/base/fs.h"
#include "internal/base/json.h"

namespace mirevo::updater {

namespace {

constexpr size_t kKeyBytes = crypto_sign_PUBLICKEYBYTES;
constexpr size_t kSignatureBytes = crypto_sign_BYTES;

void EnsureCurl() {
  // A static local runs its initialiser once even when threads race here. A failure is kept too,
  // so later calls throw again without a retry.
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) throw base::Error(std::string("curl init: ") + curl_easy_strerror(rc));
}

void EnsureSodium() {
  // sodium_init returns 1 when the library was already initialised, so only a negative result is a
  // failure.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw base::Error("libsodium could not be initialised");
}

// Hexadecimal digits (either case, nothing else) to bytes; nullopt for anything else.
std::optional<std::vector<unsigned char>> DecodeHex(std::string_view hex) {
  // The spare byte keeps the buffer non-empty for an empty string, which decodes to an empty
  // vector. A signature of 128 digits gets 65 bytes here and is cut to 64 by the resize.
  std::vector<unsigned char> out(hex.size() / 2 + 1);
  size_t len = 0;
  // The null ignore set admits no separators. The null end pointer makes an odd digit count or a
  // stray character an error instead of a shorter result.
  if (sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &len, nullptr) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// ---- fetching ----

struct Transfer {
  const base::Context* ctx = nullptr;
  std::string body;
  bool cut = false;  // the body reached the cap and the rest was refused
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * count;
  // The subtraction cannot wrap, because no call lets the body grow past the cap. With 1048570
  // bytes held and 10 offered, room is 6: six are kept, and returning 6 instead of 10 stops the
  // transfer.
  size_t room = kMaxManifestBytes - t->body.size();
  if (len > room) {
    // Taking fewer bytes than offered makes curl abandon the transfer.
    t->body.append(data, room);
    t->cut = true;
    return room;
  }
  t->body.append(data, len);
  return len;
}

// A non-zero result makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK. On an idle
// connection curl calls this about once a second, so cancellation can lag by that much.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->ctx->Done() ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

// The body (at most kMaxManifestBytes of it) and the status of GET url.
std::pair<std::string, long> Get(const base::Context& ctx, const std::string& url,
                                 const std::string& user_agent) {
  EnsureCurl();
  ctx.ThrowIfDone();
  std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
  if (!h) throw base::Error("curl: cannot create a request");

  Transfer t;
  t.ctx = &ctx;
  char err_buf[CURL_ERROR_SIZE] = {};
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Other schemes that curl may support, such as file, are refused here, and the next option holds
  // redirects to the same two.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  // Keeps curl from using signals for its timeouts, which would be unsafe in a process with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The context is the only time limit; lift curl's built-in 300 s connect limit.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err_buf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // curl calls the progress function only while this option is 0, and without it the context could
  // not interrupt a transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  CURLcode rc = curl_easy_perform(c);
  // Callers can thus tell a cancelled or expired context from a transport failure.
  if (rc == CURLE_ABORTED_BY_CALLBACK && ctx.Done()) throw base::ContextError(ctx.Err());
  // A body cut at the cap counts as read; decoding decides what it is worth.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.cut)) {
    std::string detail = err_buf[0] ? err_buf : curl_easy_strerror(rc);
    throw base::Error("GET " + url + ": " + detail);
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return {std::move(t.body), status};
}

// ---- the manifest ----

// Absent and null members leave the field at its zero value.
const Json* Member(const Json& doc, const char* name) {
  auto it = doc.find(name);
  return it == doc.end() || it->is_null() ? nullptr : &*it;
}

std::string StringMember(const Json& doc, const char* name) {
  const Json* v = Member(doc, name);
  if (!v) return "";
  if (!v->is_string()) throw base::Error(std::string("member ") + name + " is not a string");
  return v->get<std::string>();
}

int64_t IntMember(const Json& doc, const char* name) {
  const Json* v = Member(doc, name);
  if (!v) return 0;
  // Unsigned values are compared before conversion, as they could wrap to negative:
  // 9223372036854775807 passes and 9223372036854775808 throws. A fraction such as 1.5 is no
  // integer and throws too.
  if (v->is_number_integer() && !(v->is_number_unsigned() && v->get<uint64_t>() > INT64_MAX)) {
    return v->get<int64_t>();
  }
  throw base::Error(std::string("member ") + name + " is not a 64-bit integer");
}

Release Decode(const std::string& body) {
  return base::WrapErrors("decode release manifest: ", [&] {
    Json doc = Json::parse(body);
    if (!doc.is_object()) throw base::Error("not a JSON object");
    Release r;
    r.version = StringMember(doc, "version");
    r.release_id = StringMember(doc, "release_id");
    r.checksum = StringMember(doc, "checksum");
    r.signature = StringMember(doc, "signature");
    r.minimum_db_version = IntMember(doc, "minimum_supported_db_version");
    r.required_migration = IntMember(doc, "required_migration_version");
    r.url = StringMember(doc, "url");
    return r;
  });
}

// Uses the same member names as Decode, so a record reads back as a manifest. Members that Release
// has no field for do not reach the record.
Json Encode(const Release& r) {
  Json doc = Json::object();
  doc["version"] = r.version;
  doc["release_id"] = r.release_id;
  doc["checksum"] = r.checksum;
  doc["signature"] = r.signature;
  doc["minimum_supported_db_version"] = r.minimum_db_version;
  doc["required_migration_version"] = r.required_migration;
  doc["url"] = r.url;
  return doc;
}

// Creates or truncates path and leaves it at mode 0600 whatever bits it had.
void WritePrivateFile(const std::string& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw base::Error(base::PathError("open", path, errno));
  // Before the content goes in, so it is never readable under an older, looser mode.
  if (::fchmod(fd, 0600) != 0) {
    // Saved first because close may overwrite errno.
    int err = errno;
    ::close(fd);
    throw base::Error(base::PathError("chmod", path, err));
  }
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw base::Error(base::PathError("write", path, err));
    }
    // A write may take only part of the data, so the next round goes on from here.
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) throw base::Error(base::PathError("close", path, errno));
}

}  // namespace

std::optional<std::vector<unsigned char>> BuiltinPublicKey() {
  return DecodeHex(kReleasePublicKeyHex);
}

std::optional<Release> Check(const base::Context& ctx, const std::string& endpoint,
                             const std::string& current_version) {
  if (endpoint.empty()) return std::nullopt;
  // The endpoint carries no query of its own, and versions need no escaping.
  auto [body, status] = Get(ctx, endpoint + "?current=" + current_version, "mirevo/" + current_version);
  // Tested before decoding, so an error page is reported by its status and not as bad JSON.
  if (status != 200) throw base::Error("update endpoint returned " + std::to_string(status));
  Release r = Decode(body);
  // These two make up the signed message. A missing signature passes here and is turned down by
  // VerifyWithKey.
  if (r.version.empty() || r.checksum.empty()) throw base::Error("invalid release manifest");
  return r;
}

bool Verify(const Release& r) {
  auto key = BuiltinPublicKey();
  return key && VerifyWithKey(r, *key);
}

bool VerifyWithKey(const Release& r, const std::vector<unsigned char>& public_key) {
  // libsodium takes the key and signature as bare pointers and reads fixed lengths from them, so
  // both sizes must be checked before the call.
  if (public_key.size() != kKeyBytes) return false;
  auto signature = DecodeHex(r.signature);
  if (!signature || signature->size() != kSignatureBytes) return false;
  EnsureSodium();
  // Must match the signer's bytes exactly: version 1.4.0 with checksum abc123 gives 1.4.0|abc123.
  std::string message = r.version + "|" + r.checksum;
  return crypto_sign_verify_detached(signature->data(),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     public_key.data()) == 0;
}

void Apply(const base::Context& ctx, const Release& r, const std::string& data_dir) {
  // A key that does not decode verifies nothing; the empty key makes ApplyWithKey reject.
  ApplyWithKey(ctx, r, data_dir, BuiltinPublicKey().value_or(std::vector<unsigned char>{}));
}

void ApplyWithKey(const base::Context&, const Release& r, const std::string& data_dir,
                  const std::vector<unsigned char>& public_key) {
  // Comes before any file system call, so a rejected release leaves no directory or file behind.
  if (!VerifyWithKey(r, public_key)) throw base::Error("invalid signature — update rejected");
  // The version must stay one file name inside pre-update.
  if (r.version.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    // The explicit length 2 above keeps the NUL in the search set; as a plain C string the set
    // would end after the slash.
    throw base::Error("invalid release manifest");
  }
  std::string dir = (std::filesystem::path(data_dir) / "pre-update").string();
  base::MkdirAll(dir, 0750);
  // A second record of the same version replaces the first, while other versions keep their own
  // files.
  WritePrivateFile(dir + "/release-" + r.version + ".json", base::Marshal(Encode(r)));
}

void CheckAndApplyUpdate(const base::Context& ctx, const std::string& endpoint, const std::string& data_dir,
                         const std::string& current_version) {
  if (auto r = Check(ctx, endpoint, current_version)) Apply(ctx, *r, data_dir);
}

void CheckAndApplyUpdateWithKey(const base::Context& ctx, const std::string& endpoint,
                                const std::string& data_dir, const std::string& current_version,
                                const std::vector<unsigned char>& public_key) {
  if (auto r = Check(ctx, endpoint, current_version)) ApplyWithKey(ctx, *r, data_dir, public_key);
}

}  // namespace mirevo::updater
