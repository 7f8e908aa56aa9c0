/*
 * Builds the container that holds one instance of each service, all over the database handle the
 * caller passes in. Services are made one after another and share that handle; the realtime hub
 * and the login rate limiter take no database at all. The backup service is also tied to the rbac
 * service through a callback, which makes their order of construction matter.
 */
#include "internal/app/services.h"

namespace mirevo::app {

std::unique_ptr<Services> NewServices(db::DB& db, const config::Config& cfg) {
  auto s = std::make_unique<Services>();
  // The configuration is copied into the container, while the database is kept only as a pointer,
  // so `db` must outlive the returned object.
  s->cfg = cfg;
  s->db = &db;
  s->auth = std::make_unique<auth::Service>(db, cfg.session_ttl);
  // Must be built before the backup service below, whose callback captures this raw pointer;
  // captured earlier it would be null.
  s->rbac = std::make_unique<rbac::Service>(db, rbac::kCacheTTL);
  s->login_rl = std::make_unique<auth::RateLimit>(cfg.login_rate_limit, std::chrono::seconds(60));
  s->hub = std::make_unique<realtime::Hub>();
  s->audit = std::make_unique<audit::Service>(db);
  s->search = std::make_unique<search::Service>(db);
  s->products = std::make_unique<products::Service>(db);
  s->inventory = std::make_unique<inventory::Service>(db);
  s->settings = std::make_unique<settings::Service>(db);
  s->devices = std::make_unique<devices::Service>(db);
  s->notifications = std::make_unique<notifications::Service>(db);
  s->purchasing = std::make_unique<purchasing::Service>(db);
  s->employees = std::make_unique<employees::Service>(db);
  s->approvals = std::make_unique<approvals::Service>(db);
  s->restaurant = std::make_unique<restaurant::Service>(db);
  s->reservations = std::make_unique<reservations::Service>(db);
  s->orders = std::make_unique<orders::Service>(db);
  s->kitchen = std::make_unique<kitchen::Service>(db);
  s->payments = std::make_unique<payments::Service>(db);
  // A restore brings back the grants of its dump: every user's permissions are read afresh after it.
  s->backup = std::make_unique<backup::Service>(db, cfg.backup_dir, kVersion, cfg.database_url,
                                                [rbac = s->rbac.get()] { rbac->InvalidateAll(); });
  s->ai = ai::Service::FromSetting(db, cfg.ai_provider);
  s->customers = std::make_unique<customers::Service>(db);
  s->dashboard = std::make_unique<dashboard::Service>(db);
  s->reports = std::make_unique<reports::Service>(db);
  s->delivery = std::make_unique<delivery::Service>(db);
  return s;
}

}  // namespace mirevo::app
