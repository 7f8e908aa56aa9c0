#include "internal/rbac/rbac.h"

#include "internal/apierr/apierr.h"
#include "internal/db/optional.h"

namespace mirevo::rbac {

std::shared_ptr<const Codes> Service::Permissions(const base::Context& ctx, const std::string& user_id) {
  uint64_t gen;
  {
    std::lock_guard<std::mutex> lock(mu_);
    gen = generation_;
    auto it = cache_.find(user_id);
    if (it != cache_.end() && it->second.gen == generation_ &&
        std::chrono::steady_clock::now() - it->second.loaded_at < ttl_) {
      return it->second.codes;
    }
  }
  // Loaded outside the lock; the generation noted above marks what this load may claim to know.
  auto codes = std::make_shared<Codes>();
  for (db::Row r : db_.Exec(ctx,
                            "SELECT DISTINCT p.code FROM user_roles ur "
                            "JOIN role_permissions rp ON rp.role_id = ur.role_id "
                            "JOIN permissions p ON p.id = rp.permission_id WHERE ur.user_id = $1",
                            user_id)) {
    codes->insert(r.Text(0));
  }
  std::lock_guard<std::mutex> lock(mu_);
  cache_[user_id] = Cached{codes, std::chrono::steady_clock::now(), gen};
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

httpserver::Middleware Service::Require(std::string code) {
  return AnyRequire({std::move(code)});
}

httpserver::Middleware Service::AnyRequire(std::vector<std::string> codes) {
  return [this, codes = std::move(codes)](httpserver::Handler next) -> httpserver::Handler {
    return [this, codes, next = std::move(next)](httpserver::Request& r) {
      const apierr::UserInfo* user = apierr::CurrentUser(r.ctx);
      if (!user) throw apierr::ErrUnauthorized("Not authenticated");
      for (const auto& code : codes) {
        if (Has(r.ctx, user->id, code)) return next(r);
      }
      throw apierr::ErrForbidden("You do not have permission to perform this action");
    };
  };
}

}  // namespace mirevo::rbac
