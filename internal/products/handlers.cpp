#include "internal/products/products.h"

#include "internal/apierr/apierr.h"

namespace mirevo::products {

namespace {
Response NotYet() {
  Response w;
  apierr::WriteError(w, std::make_exception_ptr(apierr::APIError(501, "not_implemented", "Not implemented")));
  return w;
}
}  // namespace

Response Service::HandleList(Request&) { return NotYet(); }
Response Service::HandleCategories(Request&) { return NotYet(); }
Response Service::HandleGroups(Request&) { return NotYet(); }
Response Service::HandleCreate(Request&) { return NotYet(); }
Response Service::HandleSaveGroup(Request&) { return NotYet(); }
Response Service::HandleGet(Request&) { return NotYet(); }
Response Service::HandleProductConfig(Request&) { return NotYet(); }
Response Service::HandleUpdate(Request&) { return NotYet(); }
Response Service::HandleGetRecipe(Request&) { return NotYet(); }
Response Service::HandleSaveRecipe(Request&) { return NotYet(); }

}  // namespace mirevo::products
