/*
 * Turns HTTP requests into calls on the order service and wraps the results as replies. A handler
 * takes its input from the query, the path or a decoded body, and those that change an order also
 * pass on who is acting. Where whole lines arrive, the right to set prices is checked between
 * decoding and the service call, and a refusal leaves as an exception. Nothing is kept between
 * requests.
 */
#include "internal/orders/handlers.h"

#include <algorithm>

#include "internal/apierr/reply.h"

namespace mirevo::orders {

using apierr::Request;
using apierr::Response;

namespace {

struct ItemsBody {
  std::vector<ItemDraft> items;
  static constexpr auto Fields() { return std::tuple{F("items", &ItemsBody::items)}; }
};

struct LineBody {
  std::string item_id;
  Quantity quantity;  // absent counts as 0: the line is removed
  std::string notes;
  static constexpr auto Fields() {
    return std::tuple{F("item_id", &LineBody::item_id), F("quantity", &LineBody::quantity, kLineQuantity),
                      F("notes", &LineBody::notes)};
  }
};

// A line with its own price needs `price.override`, checked before anything is read or written.
void RequireOverrideRight(const Request& r, const std::vector<ItemDraft>& items) {
  // One priced line is enough to demand the permission for the whole request; an empty list
  // demands none.
  bool overrides =
      std::any_of(items.begin(), items.end(), [](const ItemDraft& d) { return d.price_override; });
  if (!overrides) return;
  const apierr::UserInfo* user = apierr::CurrentUser(r.ctx);
  // The null test comes first, so a request without a current user reaches the throw instead of a
  // null dereference.
  if (user && std::find(user->permissions.begin(), user->permissions.end(), "price.override") !=
                  user->permissions.end()) {
    return;
  }
  throw apierr::ErrForbidden("You do not have permission to perform this action");
}

struct CancelBody {
  std::string reason;
  static constexpr auto Fields() { return std::tuple{F("reason", &CancelBody::reason)}; }
};

ListFilter FilterOf(const Request& r) {
  // The values are positional and all come from query strings, so two swapped by mistake could
  // still compile.
  return ListFilter{r.query.Get("status"), r.query.Get("dining_option"), r.query.Get("q"),
                    r.query.Get("server_id")};
}

}  // namespace

Response Handlers::List(Request& r) {
  // Answered before paging is read: the export gets the filter but no offset or page size.
  if (r.query.Get("format") == "csv")
    return apierr::CSVAnswer("orders.csv", svc_.ExportCSV(r.ctx, FilterOf(r)));
  apierr::Page page = apierr::PageParams(r);
  OrderPage found = svc_.List(r.ctx, FilterOf(r), page.Offset(), page.per_page);
  return apierr::ListReply(found.orders, page, found.total);
}

Response Handlers::Create(Request& r) {
  auto in = apierr::Body<CreateOrderInput>(r);
  // Must stay ahead of the service call, or a refused price would already be stored.
  RequireOverrideRight(r, in.items);
  return apierr::Created(svc_.Create(r.ctx, apierr::ActorOf(r), in));
}

Response Handlers::Get(Request& r) {
  return apierr::OK(svc_.Get(r.ctx, r.Param("id")));
}

Response Handlers::AddItems(Request& r) {
  auto body = apierr::Body<ItemsBody>(r);
  RequireOverrideRight(r, body.items);
  return apierr::OK(svc_.AddItems(r.ctx, apierr::ActorOf(r), r.Param("id"), body.items));
}

Response Handlers::UpdateItem(Request& r) {
  auto body = apierr::Body<LineBody>(r);
  // LineBody has no price field, so no override check is needed here. The quantity goes before the
  // item id, unlike the order in LineBody.
  return apierr::OK(
      svc_.UpdateItem(r.ctx, apierr::ActorOf(r), r.Param("id"), body.quantity, body.item_id, body.notes));
}

Response Handlers::Fire(Request& r) {
  return apierr::OK(svc_.Fire(r.ctx, apierr::ActorOf(r), r.Param("id")));
}

Response Handlers::Hold(Request& r) {
  return apierr::OK(svc_.Hold(r.ctx, apierr::ActorOf(r), r.Param("id")));
}

Response Handlers::Unhold(Request& r) {
  return apierr::OK(svc_.Unhold(r.ctx, apierr::ActorOf(r), r.Param("id")));
}

Response Handlers::Cancel(Request& r) {
  // A body that does not decode never stops a cancellation.
  CancelBody body;
  apierr::LenientBody(r, body);
  return apierr::OK(svc_.Cancel(r.ctx, apierr::ActorOf(r), r.Param("id"), body.reason));
}

Response Handlers::Reopen(Request& r) {
  return apierr::OK(svc_.Reopen(r.ctx, apierr::ActorOf(r), r.Param("id")));
}

}  // namespace mirevo::orders
