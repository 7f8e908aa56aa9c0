// Settings and the company profile.
#pragma once

#include "internal/db/db.h"
#include "internal/httpserver/http.h"

namespace mirevo::settings {

using httpserver::Request;
using httpserver::Response;

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  Response HandleGet(Request& r);
  Response HandleSave(Request& r);
  Response HandleProfile(Request& r);
 private:
  db::DB& db_;
};

}  // namespace mirevo::settings
