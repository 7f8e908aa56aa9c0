#include "internal/customers/handlers.h"

#include <map>

#include "internal/apierr/reply.h"
#include "internal/base/json.h"

namespace mirevo::customers {

using apierr::Request;
using apierr::Response;

namespace {

// The save body: a customer record, every member with its JSON type (decimal text included), so a
// number for `total_spend` or a list for `preferences` is refused. Only six members are used.
struct SaveBody {
  std::string id, name;
  std::optional<std::string> email, phone;
  std::string segment;
  int64_t total_visits = 0;
  std::string total_spend;
  std::optional<std::string> last_visit_at;
  std::optional<std::map<std::string, Json>> preferences;
  std::optional<std::string> notes;
  std::string avg_order;

  static constexpr auto Fields() {
    return std::tuple{F("id", &SaveBody::id),
                      F("name", &SaveBody::name),
                      F("email", &SaveBody::email),
                      F("phone", &SaveBody::phone),
                      F("segment", &SaveBody::segment),
                      F("total_visits", &SaveBody::total_visits),
                      F("total_spend", &SaveBody::total_spend),
                      F("last_visit_at", &SaveBody::last_visit_at),
                      F("preferences", &SaveBody::preferences),
                      F("notes", &SaveBody::notes),
                      F("avg_order", &SaveBody::avg_order)};
  }
};

bool HoldsNul(const Json& v) {
  if (v.is_string()) return v.get_ref<const std::string&>().find('\0') != std::string::npos;
  if (v.is_array()) {
    for (const Json& item : v) {
      if (HoldsNul(item)) return true;
    }
  }
  if (v.is_object()) {
    for (const auto& [key, item] : v.items()) {
      if (key.find('\0') != std::string::npos || HoldsNul(item)) return true;
    }
  }
  return false;
}

SaveInput InputOf(const SaveBody& b) {
  SaveInput in{b.name, b.email, b.phone, b.segment, std::nullopt, b.notes};
  if (b.preferences) {
    Json document(*b.preferences);
    // The database refuses a NUL anywhere in a JSON document; that is bad input, not a server failure.
    if (HoldsNul(document)) throw apierr::ErrValidation("Invalid value format");
    in.preferences = base::ToJSONText(*b.preferences);
  }
  return in;
}

}  // namespace

Response Handlers::List(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  Paged<Customer> found =
      svc_.List(r.ctx, r.query.Get("q"), r.query.Get("segment"), page.Offset(), page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

Response Handlers::KPI(Request& r) {
  return apierr::OK(svc_.Indicators(r.ctx));
}

Response Handlers::Get(Request& r) {
  return apierr::OK(svc_.Get(r.ctx, r.Param("id")));
}

Response Handlers::History(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  Paged<HistoryRow> found = svc_.History(r.ctx, r.Param("id"), page.Offset(), page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

Response Handlers::Save(Request& r) {
  SaveBody body = apierr::Body<SaveBody>(r);
  // The body's id is never used: POST always creates.
  std::string id = r.method == "PUT" ? r.Param("id") : std::string();
  return apierr::OK(svc_.Save(r.ctx, id, InputOf(body)));
}

}  // namespace mirevo::customers
