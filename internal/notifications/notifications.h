// Notifications of the signed-in user.
#pragma once

#include "internal/db/db.h"
#include "internal/httpserver/http.h"

namespace mirevo::notifications {

using httpserver::Request;
using httpserver::Response;

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  Response HandleList(Request& r);
  Response HandleRead(Request& r);
  Response HandleReadAll(Request& r);
 private:
  db::DB& db_;
};

}  // namespace mirevo::notifications
