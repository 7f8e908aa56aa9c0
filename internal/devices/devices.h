// Devices and printers.
#pragma once

#include "internal/db/db.h"
#include "internal/httpserver/http.h"

namespace mirevo::devices {

using httpserver::Request;
using httpserver::Response;

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  Response HandleList(Request& r);
 private:
  db::DB& db_;
};

}  // namespace mirevo::devices
