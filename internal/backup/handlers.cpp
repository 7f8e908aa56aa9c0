#include "internal/backup/handlers.h"

#include "internal/apierr/reply.h"
#include "internal/base/json.h"

namespace mirevo::backup {

using apierr::Request;
using apierr::Response;

namespace {

// Lenient: whatever `kind` text the body holds, beside unknown members or none; a body that is not
// JSON at all leaves the default.
std::string KindOf(const Request& r) {
  std::optional<Json> body = apierr::LenientJSONBody(r);
  if (body && body->is_object()) {
    auto it = body->find("kind");
    if (it != body->end() && it->is_string()) return it->get<std::string>();
  }
  return "";
}

}  // namespace

Response Handlers::List(Request& r) {
  return apierr::OK(svc_.List(r.ctx));
}

Response Handlers::Create(Request& r) {
  return apierr::Created(svc_.Create(r.ctx, KindOf(r)));
}

Response Handlers::Restore(Request& r) {
  try {
    svc_.Restore(r.ctx, r.Param("id"));
  } catch (const base::ContextError&) {
    // The restore goes on to its end; the client gets the HTTP layer's timeout answer.
    return Response();
  }
  return apierr::NoContent();
}

}  // namespace mirevo::backup
