// The notification endpoints of the signed-in user.
#pragma once

#include "internal/httpserver/http.h"
#include "internal/notifications/notifications.h"

namespace mirevo::notifications {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}
  httpserver::Response List(httpserver::Request& r);
  httpserver::Response Read(httpserver::Request& r);
  httpserver::Response ReadAll(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::notifications
