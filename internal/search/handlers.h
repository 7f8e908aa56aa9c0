// The search endpoint.
#pragma once

#include "internal/httpserver/http.h"
#include "internal/search/search.h"

namespace mirevo::search {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}
  // GET /search?q=: at most six items a group, within the signed-in user's lists.
  httpserver::Response Search(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::search
