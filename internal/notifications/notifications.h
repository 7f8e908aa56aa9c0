// Notifications of the signed-in user.
#pragma once

#include <cstdint>
#include <string>

#include "internal/base/json.h"
#include "internal/db/db.h"
#include "internal/httpserver/http.h"

namespace mirevo::notifications {

using httpserver::Request;
using httpserver::Response;

struct Page {
  Json rows = Json::array();
  int64_t total = 0;
};

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  Response HandleList(Request& r);
  Response HandleRead(Request& r);
  Response HandleReadAll(Request& r);

  // The first branch's notifications for the user or for nobody in particular, newest first.
  Page List(const base::Context& ctx, const std::string& user_id, int64_t page, int64_t per_page);
  // Marks one unread notification of the user (or a broadcast) read; anything else stays as it is.
  void MarkRead(const base::Context& ctx, const std::string& notification_id, const std::string& user_id);
  // Marks every unread notification of the user and every unread broadcast read, in every branch.
  void MarkAllRead(const base::Context& ctx, const std::string& user_id);

 private:
  db::DB& db_;
};

}  // namespace mirevo::notifications
