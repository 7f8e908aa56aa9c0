// The settings endpoints: decode, call, encode.
#pragma once

#include "internal/httpserver/http.h"
#include "internal/settings/settings.h"

namespace mirevo::settings {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response Get(httpserver::Request& r);
  httpserver::Response Display(httpserver::Request& r);
  // Refuses an empty object, then passes on the text of the body's first JSON value, not the
  // parsed map.
  httpserver::Response Save(httpserver::Request& r);
  httpserver::Response Profile(httpserver::Request& r);

 private:
  // Not owned; the service must outlive the handlers.
  Service& svc_;
};

}  // namespace mirevo::settings
