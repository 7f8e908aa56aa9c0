// The endpoints of bookings and the waitlist: decode, call, encode.
#pragma once

#include "internal/httpserver/http.h"
#include "internal/reservations/reservations.h"

namespace mirevo::reservations {

// Keeps no state between requests beyond the service reference; what one handler needs comes in
// with its Request.
class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response List(httpserver::Request& r);
  httpserver::Response Create(httpserver::Request& r);
  httpserver::Response Status(httpserver::Request& r);
  httpserver::Response Seat(httpserver::Request& r);
  httpserver::Response Suggest(httpserver::Request& r);
  httpserver::Response Waitlist(httpserver::Request& r);
  httpserver::Response AddWaitlist(httpserver::Request& r);
  httpserver::Response WaitlistStatus(httpserver::Request& r);

 private:
  // Borrowed, not owned: the Service must outlive this object. Being a reference, it also rules
  // out assigning one Handlers to another.
  Service& svc_;
};

}  // namespace mirevo::reservations
