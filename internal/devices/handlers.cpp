#include "internal/devices/handlers.h"

#include "internal/apierr/reply.h"

namespace mirevo::devices {

httpserver::Response Handlers::List(httpserver::Request& r) {
  return apierr::OK(svc_.Get(r.ctx));
}

}  // namespace mirevo::devices
