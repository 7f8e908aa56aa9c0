#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <utility>

#include "internal/apierr/error.h"
#include "internal/backup/backup.h"
#include "internal/backup/sql.h"
#include "internal/backup/tools.h"
#include "internal/base/errors.h"
#include "internal/base/fs.h"
#include "internal/base/strings.h"
#include "internal/db/db.h"
#include "internal/db/optional.h"
#include "internal/db/scan.h"
#include "internal/logging/logging.h"

namespace mirevo::backup {

namespace {

using namespace std::chrono_literals;

// The statements after a restore run on their own, bounded, whatever happened to the request.
constexpr auto kAfterRestoreLimit = 30s;

struct FileSum {
  std::string sha256;
  int64_t size = 0;
};

// SHA-256 (lower-case hex) and size of the file, read in pieces.
FileSum SumOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw base::Error(base::PathError("open", path, errno));
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  std::vector<char> buf(1 << 20);
  FileSum sum;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    std::streamsize got = in.gcount();
    if (got <= 0) break;
    crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(buf.data()),
                              static_cast<unsigned long long>(got));
    sum.size += got;
  }
  if (in.bad()) throw base::Error(base::PathError("read", path, EIO));
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char b : digest) {
    sum.sha256 += kHex[b >> 4];
    sum.sha256 += kHex[b & 0xF];
  }
  return sum;
}

// "mrv-backup-YYYYMMDD-HHMMSS" on the server's local clock.
std::string NameStem() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "mrv-backup-%Y%m%d-%H%M%S", &local);
  return text;
}

apierr::APIError Failed(const std::string& what, const std::string& output) {
  return apierr::APIError(500, "internal_error", what + output);
}

// A dump that the backup directory's disk cannot hold is the environment's doing, not the request's: the
// operator has to make room. The tools run with LC_MESSAGES=C, so their text for ENOSPC is this one.
constexpr const char* kNoSpaceText = "No space left on device";
apierr::APIError DiskFull() {
  return apierr::ErrUnavailable("backup failed: the backup disk is full");
}

// The file of a backup being made: until its row is written it is no backup, and whatever stops the
// backup first takes the file with it. A half-written dump, or a whole one of a refused kind, would
// otherwise lie in the directory with its password hashes, named by no row and pruned by nothing.
class UnrecordedFile {
 public:
  explicit UnrecordedFile(const std::string& path) : path_(path) {}
  UnrecordedFile(const UnrecordedFile&) = delete;
  UnrecordedFile& operator=(const UnrecordedFile&) = delete;
  ~UnrecordedFile() {
    if (!recorded_ && !path_.empty()) ::unlink(path_.c_str());
  }
  void Recorded() { recorded_ = true; }

 private:
  const std::string& path_;  // empty until the file is created
  bool recorded_ = false;
};

}  // namespace

// Held while a backup or restore runs; a second one meanwhile is refused.
class Service::Busy {
 public:
  explicit Busy(std::atomic<bool>& flag) : flag_(&flag) {
    bool expected = false;
    if (!flag.compare_exchange_strong(expected, true)) {
      flag_ = nullptr;
      throw apierr::ErrState("A backup or restore is already in progress");
    }
  }
  Busy(Busy&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  Busy& operator=(Busy&&) = delete;
  ~Busy() {
    if (flag_) flag_->store(false);
  }

 private:
  std::atomic<bool>* flag_;
};

Service::Service(db::DB& db, std::string dir, std::string version, std::string database_url,
                 std::function<void()> after_restore)
    : db_(db),
      dir_(std::move(dir)),
      version_(std::move(version)),
      database_url_(std::move(database_url)),
      after_restore_(std::move(after_restore)) {}

Service::~Service() {
  std::lock_guard<std::mutex> lock(worker_mu_);
  if (worker_.joinable()) worker_.join();
}

void Service::Dump(const base::Context& ctx, std::string& path) {
  base::WrapErrors("backup directory: ", [&] { base::MkdirAll(dir_, 0750); });
  // The file is ours before the dump starts: created exclusively, readable by the owner alone (it holds
  // password and sign-in token hashes), never shared with another backup of the same second.
  std::string stem = (std::filesystem::path(dir_) / NameStem()).lexically_normal().string();
  for (int n = 1;; ++n) {
    std::string candidate = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".dump";
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      path = candidate;  // only a file created here is ours to remove
      break;
    }
    if (errno == ENOSPC) throw DiskFull();
    if (errno != EEXIST) throw base::Error(base::PathError("create", candidate, errno));
  }
  Connection c = SplitPassword(database_url_);
  ToolResult r = RunTool(ctx, "pg_dump", {"-Fc", "-f", path, c.url}, c.password);
  if (!r.Succeeded() && r.output.find(kNoSpaceText) != std::string::npos) throw DiskFull();
  if (!r.Succeeded()) throw Failed("backup failed: ", r.output);
}

BackupMeta Service::Create(const base::Context& ctx, std::string kind) {
  Busy busy(busy_);
  if (kind.empty()) kind = "manual";
  BackupMeta m;
  UnrecordedFile file(m.file_path);
  Dump(ctx, m.file_path);
  FileSum sum = SumOf(m.file_path);
  m.checksum = sum.sha256;
  m.size_bytes = sum.size;
  m.schema_version = db::Optional("schema version", [&] {
                       return db_.QueryRow(ctx, sql::kSchemaVersion).Int(0);
                     }).value_or(0);
  m.id =
      db_.QueryRow(ctx, sql::kInsert, m.file_path, version_, m.schema_version, m.checksum, m.size_bytes, kind)
          .Text(0);
  file.Recorded();
  m.status = "completed";
  m.version = version_;
  m.kind = kind;
  EnforceRetention(ctx, kKeep);
  m.created_at = base::NowRFC3339NanoUTC();
  return m;
}

std::vector<BackupMeta> Service::List(const base::Context& ctx) {
  return db::ScanAll<BackupMeta>(db_.Exec(ctx, sql::kList));
}

void Service::EnforceRetention(const base::Context& ctx, int keep) {
  auto old =
      db::Optional("backups beyond the newest", [&] { return db_.Exec(ctx, sql::kBeyondNewest, keep); });
  if (!old) return;
  for (const db::Row& row : *old) {
    std::string id = row.Text(0), path = row.Text(1);
    // The row first: a file deleted under a row still marked completed would be restorable in name only.
    auto marked =
        db::Optional("pruning a backup", [&] { return db_.Exec(ctx, sql::kMarkPruned, id).Affected(); });
    if (marked.value_or(0) == 1) ::unlink(path.c_str());
  }
}

void Service::Restore(const base::Context& ctx, const std::string& id) {
  Busy busy(busy_);
  // Only an id that names no backup is 404; a failing read is answered for what it is.
  std::optional<std::string> wanted = base::CanonicalUUID(id);
  if (!wanted) throw apierr::ErrNotFound("backup not found");
  db::Result rows = db_.Exec(ctx, sql::kRestorable, *wanted);
  if (rows.Empty()) throw apierr::ErrNotFound("backup not found");
  std::string path = rows[0].Text(0), checksum = rows[0].Text(1);
  // Nothing is touched unless the file is the one that was recorded.
  if (SumOf(path).sha256 != checksum) throw apierr::ErrState("backup integrity check failed");
  std::string snapshot = db_.QueryRow(ctx, sql::kSnapshot).Text(0);
  db_.Exec(ctx, sql::kMarkRestoring, id);

  // A restore cut off half way would leave the database half restored: it runs to its end in a worker
  // that neither the request's deadline nor a closed connection stops.
  std::promise<void> done;
  std::future<void> outcome = done.get_future();
  {
    std::lock_guard<std::mutex> lock(worker_mu_);
    if (worker_.joinable()) worker_.join();
    worker_ =
        std::thread([this, held = std::move(busy), id, path, snapshot, done = std::move(done)]() mutable {
          std::exception_ptr error;
          {
            Busy mine = std::move(held);
            try {
              FinishRestore(id, path, snapshot);
            } catch (...) {
              error = std::current_exception();
            }
          }
          if (error) {
            done.set_exception(error);
          } else {
            done.set_value();
          }
        });
  }
  while (outcome.wait_for(100ms) != std::future_status::ready) ctx.ThrowIfDone();
  outcome.get();
}

void Service::FinishRestore(const std::string& id, const std::string& path, const std::string& snapshot) {
  Connection c = SplitPassword(database_url_);
  // One transaction: a damaged or foreign file fails and leaves the database as it was.
  ToolResult r =
      RunTool(base::Context(), "pg_restore", {"-c", "--single-transaction", "-d", c.url, path}, c.password);
  base::Context after = base::WithTimeout(base::Context(), kAfterRestoreLimit);
  if (!r.Succeeded()) {
    apierr::APIError failed = Failed("restore failed: ", r.output);
    // Nothing was restored, so the backup is as good as before and may be restored again.
    db::Optional("putting back a backup whose restore failed",
                 [&] { return db_.Exec(after, sql::kRestoreFailed, id, failed.Message()).Affected(); });
    throw failed;
  }
  // A backup taken before the server's newest migrations comes back with the schema it had, which the
  // server no longer reads: they are applied again at once, as at a start, to their end.
  std::vector<std::string> applied = db_.Migrate(base::Context());
  if (!applied.empty()) {
    logging::Info("migrations applied after the restore",
                  {{"count", static_cast<int64_t>(applied.size())}, {"latest", applied.back()}});
  }
  db::Optional("backup rows after a restore",
               [&] { return db_.Exec(after, sql::kPutBack, snapshot).Affected(); });
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (db::Optional("marking a backup restored",
                     [&] { return db_.Exec(after, sql::kMarkRestored, id).Affected(); }))
      break;
  }
  // Grants may differ in the restored data.
  if (after_restore_) after_restore_();
}

}  // namespace mirevo::backup
