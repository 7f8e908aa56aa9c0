#include "internal/notifications/notifications.h"

#include "internal/apierr/apierr.h"

namespace mirevo::notifications {

namespace {
Response NotYet() {
  Response w;
  apierr::WriteError(w, std::make_exception_ptr(apierr::APIError(501, "not_implemented", "Not implemented")));
  return w;
}
}  // namespace

Response Service::HandleList(Request&) { return NotYet(); }
Response Service::HandleRead(Request&) { return NotYet(); }
Response Service::HandleReadAll(Request&) { return NotYet(); }

}  // namespace mirevo::notifications
