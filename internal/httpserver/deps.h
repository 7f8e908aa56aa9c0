// The service container: every service of the system, built once over the one pool.
#pragma once

#include "internal/config/config.h"
#include "internal/db/db.h"

namespace mirevo::httpserver {

struct Deps {
  config::Config cfg;
  db::DB* db = nullptr;
};

// Builds the container; allocates only, talks to nothing.
std::unique_ptr<Deps> NewDeps(db::DB& db, const config::Config& cfg);

}  // namespace mirevo::httpserver
