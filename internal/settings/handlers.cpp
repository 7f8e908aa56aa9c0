#include "internal/settings/handlers.h"

#include <algorithm>
#include <sstream>

#include "internal/apierr/reply.h"
#include "internal/base/json.h"

namespace mirevo::settings {

using apierr::Request;
using apierr::Response;

namespace {

// The text of the body's first JSON value, which the strict reader has already accepted; whatever
// follows it is ignored there and must not reach the database either.
std::string FirstValueText(const Request& r) {
  std::string head = r.body.substr(0, std::min(r.body.size(), apierr::kMaxBodyBytes));
  std::istringstream in(head);
  if (!base::SkipValue(in)) return head;
  // An object's last character is its closing brace: the reader stops right after it.
  auto end = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
  if (end == std::streampos(-1)) return head;
  return head.substr(0, static_cast<size_t>(end));
}

}  // namespace

Response Handlers::Get(Request& r) {
  return apierr::OK(svc_.GetView(r.ctx));
}

Response Handlers::Display(Request& r) {
  return apierr::OK(svc_.GetDisplay(r.ctx));
}

Response Handlers::Save(Request& r) {
  auto parsed = apierr::Body<std::map<std::string, Json>>(r);
  if (parsed.empty()) throw apierr::ErrBadRequest("no settings to save");
  svc_.SaveBody(r.ctx, apierr::ActorOf(r), FirstValueText(r));
  return apierr::NoContent();
}

Response Handlers::Profile(Request& r) {
  svc_.UpdateProfile(r.ctx, apierr::ActorOf(r), apierr::Body<ProfileInput>(r));
  return apierr::NoContent();
}

}  // namespace mirevo::settings
