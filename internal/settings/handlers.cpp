#include "internal/settings/settings.h"

#include "internal/apierr/apierr.h"

namespace mirevo::settings {

namespace {
Response NotYet() {
  Response w;
  apierr::WriteError(w, std::make_exception_ptr(apierr::APIError(501, "not_implemented", "Not implemented")));
  return w;
}
}  // namespace

Response Service::HandleGet(Request&) { return NotYet(); }
Response Service::HandleSave(Request&) { return NotYet(); }
Response Service::HandleProfile(Request&) { return NotYet(); }

}  // namespace mirevo::settings
