/*
 * Answers permission checks from a per-user cache, querying the database when an entry is missing,
 * too old or from an earlier generation. The query runs without the mutex, so simultaneous misses
 * for one user may each load the codes, and the last to finish is kept.
 */
#include "internal/rbac/rbac.h"

#include "internal/db/db.h"
#include "internal/db/optional.h"
#include "internal/rbac/sql.h"

namespace mirevo::rbac {

std::shared_ptr<const Codes> Service::Permissions(const base::Context& ctx, const std::string& user_id) {
  uint64_t gen;
  {
    std::lock_guard<std::mutex> lock(mu_);
    gen = generation_;
    auto it = cache_.find(user_id);
    if (it != cache_.end() && it->second.gen == generation_ && now_() - it->second.loaded_at < ttl_) {
      return it->second.codes;
    }
  }
  // Loaded outside the lock; the generation noted above marks what this load may claim to know.
  auto codes = std::make_shared<Codes>();
  for (db::Row r : db_.Exec(ctx, sql::kPermissionCodes, user_id)) codes->insert(r.Text(0));
  std::lock_guard<std::mutex> lock(mu_);
  // If InvalidateAll raised the generation from 0 to 1 during the query, this entry still says 0
  // and the next lookup reloads it.
  cache_[user_id] = Cached{codes, now_(), gen};
  return codes;
}

bool Service::Has(const base::Context& ctx, const std::string& user_id, std::string_view code) {
  auto codes = db::Optional("permission codes", [&] { return Permissions(ctx, user_id); });
  return codes && (*codes)->find(code) != (*codes)->end();
}

void Service::InvalidateAll() {
  std::lock_guard<std::mutex> lock(mu_);
  ++generation_;
  cache_.clear();
}

}  // namespace mirevo::rbac
