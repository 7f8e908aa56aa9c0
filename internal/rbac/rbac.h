// Permission checks: a user's codes, kept for 30 seconds per user (the route guards are in handlers.h).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal/base/clock.h"
#include "internal/db/fwd.h"

namespace mirevo::rbac {

using Codes = std::set<std::string, std::less<>>;

class Service {
 public:
  Service(db::DB& db, base::Clock::duration ttl, base::NowFn now = base::SteadyNow)
      : db_(db), ttl_(ttl), now_(std::move(now)) {}

  // The user's permission codes; throws on a database failure (nothing is cached then).
  std::shared_ptr<const Codes> Permissions(const base::Context& ctx, const std::string& user_id);
  // False also when the codes cannot be read.
  bool Has(const base::Context& ctx, const std::string& user_id, std::string_view code);
  // Every cached entry becomes stale; loads in flight store stale entries.
  void InvalidateAll();

 private:
  struct Cached {
    std::shared_ptr<const Codes> codes;
    base::Clock::time_point loaded_at;
    uint64_t gen;
  };
  db::DB& db_;
  base::Clock::duration ttl_;
  base::NowFn now_;
  std::mutex mu_;
  std::map<std::string, Cached> cache_;  // guarded by mu_
  uint64_t generation_ = 0;              // guarded by mu_
};

inline constexpr std::chrono::seconds kCacheTTL{30};

}  // namespace mirevo::rbac
