// The AI endpoints: decode, call, encode.
#pragma once

#include "internal/ai/ai.h"
#include "internal/httpserver/http.h"

namespace mirevo::ai {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response Status(httpserver::Request& r);
  httpserver::Response Insights(httpserver::Request& r);
  httpserver::Response Generate(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::ai
