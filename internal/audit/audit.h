// The append-only record of who changed what, written inside the operation's own transaction.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/db/db.h"
#include "internal/httpserver/http.h"

namespace mirevo::audit {

// Writes one audit_log row on the transaction when one is given, else on the pool. Empty actor and
// entity ids are stored as NULL; the client address is stored as given (an empty text stays empty).
void Log(const base::Context& ctx, db::DB& db, db::Tx* tx, const std::string& actor_id, const std::string& action,
         const std::string& entity_type, const std::string& entity_id, const std::string& ip,
         const std::optional<Json>& before, const std::optional<Json>& after);

// The same on the caller's transaction alone.
void Log(db::Tx& tx, const std::string& actor_id, const std::string& action, const std::string& entity_type,
         const std::string& entity_id, const std::string& ip, const std::optional<Json>& before,
         const std::optional<Json>& after);

struct Filter {
  std::string actor_id, action, entity_type, from, to;
};

struct ListResult {
  Json entries = Json::array();
  int64_t total = 0;
};

// Newest first, paged.
ListResult List(const base::Context& ctx, db::DB& db, const Filter& f, int64_t page, int64_t per_page);

// GET /api/v1/audit-log.
httpserver::Response HandleList(db::DB& db, httpserver::Request& r);

}  // namespace mirevo::audit
