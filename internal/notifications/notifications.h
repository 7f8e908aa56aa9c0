// Notifications of the signed-in user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/actor.h"
#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::notifications {

using base::F;

struct Notification {
  std::string id, kind, title;
  std::optional<std::string> body, entity_type, entity_id, read_at;
  std::string created_at;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Notification::id),
                      F("kind", &Notification::kind),
                      F("title", &Notification::title),
                      F("body", &Notification::body),
                      F("entity_type", &Notification::entity_type),
                      F("entity_id", &Notification::entity_id),
                      F("read_at", &Notification::read_at),
                      F("created_at", &Notification::created_at)};
  }
};

struct Page {
  std::vector<Notification> rows;
  int64_t total = 0;
};

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  // The first branch's notifications for the user or for nobody in particular, newest first.
  Page List(const base::Context& ctx, const base::Actor& actor, int64_t offset, int64_t limit);
  // Marks one unread notification of the user (or a broadcast) read; anything else stays as it is.
  void MarkRead(const base::Context& ctx, const base::Actor& actor, const std::string& notification_id);
  // Marks every unread notification of the user and every unread broadcast read, in every branch.
  void MarkAllRead(const base::Context& ctx, const base::Actor& actor);

 private:
  db::DB& db_;
};

}  // namespace mirevo::notifications
