#include "internal/inventory/inventory.h"

#include "internal/apierr/apierr.h"

namespace mirevo::inventory {

namespace {
Response NotYet() {
  Response w;
  apierr::WriteError(w, std::make_exception_ptr(apierr::APIError(501, "not_implemented", "Not implemented")));
  return w;
}
}  // namespace

Response Service::HandleOverviewFull(Request&) { return NotYet(); }
Response Service::HandleMovements(Request&) { return NotYet(); }
Response Service::HandleWasteList(Request&) { return NotYet(); }
Response Service::HandleDetail(Request&) { return NotYet(); }
Response Service::HandleReceive(Request&) { return NotYet(); }
Response Service::HandleWaste(Request&) { return NotYet(); }
Response Service::HandleAdjust(Request&) { return NotYet(); }
Response Service::HandleCount(Request&) { return NotYet(); }
Response Service::HandleTransfers(Request&) { return NotYet(); }
Response Service::HandleTransferCreate(Request&) { return NotYet(); }
Response Service::HandleTransferSend(Request&) { return NotYet(); }
Response Service::HandleTransferReceive(Request&) { return NotYet(); }
Response Service::HandleTransferCancel(Request&) { return NotYet(); }
Response Service::HandleTransferGet(Request&) { return NotYet(); }

}  // namespace mirevo::inventory
