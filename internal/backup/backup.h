// Backups of the whole database with PostgreSQL's own dump tool, and restores from them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::backup {

using base::F;

struct BackupMeta {
  std::string id, file_path, status, version;
  int64_t schema_version = 0;
  std::string checksum;
  int64_t size_bytes = 0;
  std::string kind, created_at;

  static constexpr auto Fields() {
    return std::tuple{F("id", &BackupMeta::id),
                      F("file_path", &BackupMeta::file_path),
                      F("status", &BackupMeta::status),
                      F("version", &BackupMeta::version),
                      F("schema_version", &BackupMeta::schema_version),
                      F("checksum", &BackupMeta::checksum),
                      F("size_bytes", &BackupMeta::size_bytes),
                      F("kind", &BackupMeta::kind),
                      F("created_at", &BackupMeta::created_at)};
  }
};

inline constexpr int kKeep = 10;

class Service {
 public:
  // after_restore runs once a restore has succeeded (the permission cache is cleared there).
  Service(db::DB& db, std::string dir, std::string version, std::string database_url,
          std::function<void()> after_restore);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Dumps the database into a new file of the directory and records it; an empty kind is "manual".
  // The dump is stopped when the context ends.
  BackupMeta Create(const base::Context& ctx, std::string kind);
  // The newest 100 backups of any status.
  std::vector<BackupMeta> List(const base::Context& ctx);
  // Restores the database from a completed backup whose file matches its checksum, in one transaction.
  // Once the restore tool has started, it runs to its end in a worker of its own: when the context ends
  // first, base::ContextError is thrown while the restore goes on.
  void Restore(const base::Context& ctx, const std::string& id);
  // Prunes the completed backups beyond the newest `keep`: the row turns "failed" ("retention pruned")
  // and its file is deleted. Failures are logged and skipped.
  void EnforceRetention(const base::Context& ctx, int keep);

 private:
  class Busy;
  void Dump(const base::Context& ctx, std::string& path);
  void FinishRestore(const std::string& id, const std::string& path, const std::string& snapshot);

  db::DB& db_;
  std::string dir_, version_, database_url_;
  std::function<void()> after_restore_;
  // One backup or restore at a time in the process.
  std::atomic<bool> busy_{false};
  std::mutex worker_mu_;
  std::thread worker_;  // guarded by worker_mu_: the restore that runs on to its end
};

}  // namespace mirevo::backup
