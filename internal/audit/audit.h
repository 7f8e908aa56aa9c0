// The append-only record of who changed what, written inside the operation's own transaction, and its
// list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/actor.h"
#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::audit {

// One audit row. `before` and `after` are JSON texts (see base::JSONObject).
struct Entry {
  std::string action;
  std::string entity_type;
  std::string entity_id;  // "" is stored as NULL
  std::optional<std::string> before;
  std::optional<std::string> after;
};

// On the caller's transaction. An empty actor id is stored as NULL; the actor's address as given (an
// empty text stays empty).
void Log(db::Tx& tx, const base::Actor& actor, const Entry& entry);
// On the pool, outside any transaction.
void Log(const base::Context& ctx, db::DB& db, const base::Actor& actor, const Entry& entry);
// The row's statement, for a pipeline of the caller's transaction (db::Tx::Pipeline).
db::Statement Statement(const base::Actor& actor, const Entry& entry);

struct Filter {
  std::string actor_id, action, entity_type, from, to;
};

// A row as listed; before and after as stored.
struct Record {
  int64_t id = 0;
  std::optional<std::string> actor_id;
  std::string action, entity_type;
  std::optional<std::string> entity_id;
  std::optional<base::RawJson> before, after;
  std::optional<std::string> ip;
  std::string created_at;

  static constexpr auto Fields() {
    using base::F;
    return std::tuple{F("id", &Record::id),
                      F("actor_id", &Record::actor_id),
                      F("action", &Record::action),
                      F("entity_type", &Record::entity_type),
                      F("entity_id", &Record::entity_id),
                      F("before", &Record::before),
                      F("after", &Record::after),
                      F("ip", &Record::ip),
                      F("created_at", &Record::created_at)};
  }
};

struct ListResult {
  std::vector<Record> entries;
  int64_t total = 0;
};

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  // Newest first, paged.
  ListResult List(const base::Context& ctx, const Filter& f, int64_t offset, int64_t limit);

 private:
  db::DB& db_;
};

}  // namespace mirevo::audit
