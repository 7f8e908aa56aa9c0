// The backup endpoints: decode, call, encode.
#pragma once

#include "internal/backup/backup.h"
#include "internal/httpserver/http.h"

namespace mirevo::backup {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response List(httpserver::Request& r);
  httpserver::Response Create(httpserver::Request& r);
  httpserver::Response Restore(httpserver::Request& r);

 private:
  // Not owned: the service must outlive this object. It is the only member, so requests share
  // nothing else through the handlers.
  Service& svc_;
};

}  // namespace mirevo::backup
