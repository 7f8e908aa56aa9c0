// The service container: every service of the system, built once over the one pool.
#pragma once

#include <memory>

#include "internal/ai/ai.h"
#include "internal/approvals/approvals.h"
#include "internal/audit/audit.h"
#include "internal/auth/auth.h"
#include "internal/backup/backup.h"
#include "internal/config/config.h"
#include "internal/customers/customers.h"
#include "internal/dashboard/dashboard.h"
#include "internal/db/db.h"
#include "internal/delivery/delivery.h"
#include "internal/devices/devices.h"
#include "internal/employees/employees.h"
#include "internal/inventory/inventory.h"
#include "internal/kitchen/kitchen.h"
#include "internal/notifications/notifications.h"
#include "internal/orders/orders.h"
#include "internal/payments/payments.h"
#include "internal/products/products.h"
#include "internal/purchasing/purchasing.h"
#include "internal/rbac/rbac.h"
#include "internal/realtime/realtime.h"
#include "internal/reports/reports.h"
#include "internal/reservations/reservations.h"
#include "internal/restaurant/restaurant.h"
#include "internal/search/search.h"
#include "internal/settings/settings.h"

namespace mirevo::app {

// Handed to the backup service when the container is built.
inline constexpr const char* kVersion = "0.1.0-dev";

// Owns the services through unique_ptr but not the database they work on. Members are destroyed in
// reverse order of declaration, so a member that uses another must be declared after it.
struct Services {
  config::Config cfg;
  // Not owned: points at the caller's DB, which must live longer than the container. Null until
  // NewServices fills it in.
  db::DB* db = nullptr;
  std::unique_ptr<auth::Service> auth;
  // Keep this declared above `backup`, whose restore callback holds a raw pointer to the rbac
  // service. In this order the backup service is destroyed first, and the pointer never outlives
  // its target.
  std::unique_ptr<rbac::Service> rbac;
  std::unique_ptr<auth::RateLimit> login_rl;
  std::unique_ptr<realtime::Hub> hub;
  std::unique_ptr<audit::Service> audit;
  std::unique_ptr<search::Service> search;
  std::unique_ptr<products::Service> products;
  std::unique_ptr<inventory::Service> inventory;
  std::unique_ptr<settings::Service> settings;
  std::unique_ptr<devices::Service> devices;
  std::unique_ptr<notifications::Service> notifications;
  std::unique_ptr<purchasing::Service> purchasing;
  std::unique_ptr<employees::Service> employees;
  std::unique_ptr<approvals::Service> approvals;
  std::unique_ptr<restaurant::Service> restaurant;
  std::unique_ptr<reservations::Service> reservations;
  std::unique_ptr<orders::Service> orders;
  std::unique_ptr<kitchen::Service> kitchen;
  std::unique_ptr<payments::Service> payments;
  std::unique_ptr<backup::Service> backup;
  std::unique_ptr<ai::Service> ai;
  std::unique_ptr<customers::Service> customers;
  std::unique_ptr<dashboard::Service> dashboard;
  std::unique_ptr<reports::Service> reports;
  std::unique_ptr<delivery::Service> delivery;
};

// Builds the container; allocates only, talks to nothing.
std::unique_ptr<Services> NewServices(db::DB& db, const config::Config& cfg);

// Session and CSRF cookies carry Secure only in production.
inline bool SecureCookies(const config::Config& cfg) {
  // An exact, case-sensitive match: "production" gives true, while "Production", "prod" or an
  // empty text gives false and the cookies go out without Secure.
  return cfg.env == "production";
}

}  // namespace mirevo::app
