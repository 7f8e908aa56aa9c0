// The /api/v1 route table: every route with exactly its guard.
#include "internal/apierr/apierr.h"
#include "internal/audit/audit.h"
#include "internal/httpserver/shell.h"
#include "internal/realtime/realtime.h"
#include "internal/settings/display.h"

namespace mirevo::httpserver {

namespace {

// The answer of a route whose domain is not part of this build yet.
Response NotImplemented(Request&) {
  // WriteError takes an exception_ptr, so the APIError is wrapped directly and nothing is thrown.
  // The result is a normal returned Response with status 501, so wrappers such as
  // clears_permissions take their non-throwing path for it.
  Response w;
  apierr::WriteError(w, std::make_exception_ptr(apierr::APIError(501, "not_implemented", "Not implemented")));
  return w;
}

}  // namespace

// Builds the guard and handler helpers first, then registers each route on v1 or on a sub-router
// mounted below it. The helper lambdas capture locals by reference and are used only during this
// call. The handlers they produce are kept for later requests, so those hold copies, shared
// pointers or references into the Deps object. deps_ and the services read through .get() must
// therefore be set before this runs.
void Server::RegisterRoutes(Router& v1) {
  // Handlers below capture d by reference. That binds them to the object deps_ points at, not to
  // this local name, so they stay usable after the function returns for as long as that object
  // lives.
  Deps& d = *deps_;
  // One Handlers object serves login, me, logout and change-password. Each lambda copies the
  // shared pointer, and auth_handlers_ keeps another, so it outlives this call.
  auto handlers = std::make_shared<auth::Handlers>(*d.auth, SecureCookies(d.cfg));
  auth_handlers_ = handlers;

  // Guards: the session check and the CSRF check front every authenticated route; a permission code,
  // or a choice of two, follows where the route names one.
  Middleware session = d.auth_mw->RequireAuth();
  // Both middlewares are made once here and copied into each guard list, rather than built again
  // for each route.
  Middleware csrf = d.auth_mw->CSRF();
  auto guarded = [&](std::vector<std::string> codes) {
    // The order of the list is session, CSRF, then permission. With {} the list stays at these
    // two; {"audit.view"} adds Require("audit.view") as a third; {"restaurant.edit",
    // "orders.edit"} adds a single AnyRequire as a third.
    std::vector<Middleware> mw = {session, csrf};
    if (codes.size() == 1) mw.push_back(d.rbac->Require(codes[0]));
    if (codes.size() > 1) mw.push_back(d.rbac->AnyRequire(codes));
    return mw;
  };
  // Registers a route behind the guards. Login and the display settings call v1.Handle directly
  // and so skip them; a new route needs this helper to get the session and CSRF checks. An empty
  // code list means those two checks with no permission code.
  auto route = [&](Router& r, const char* method, const char* path, Handler h, std::vector<std::string> codes) {
    r.Handle(method, path, std::move(h), guarded(std::move(codes)));
  };
  Handler todo = NotImplemented;
  // A handler method of a domain service held in the container.
  auto bind = [](auto* svc, Response (std::remove_pointer_t<decltype(svc)>::*method)(Request&)) -> Handler {
    // The service pointer is stored raw and the container keeps ownership, so the service must
    // outlive the router. The pointer is read at registration: replacing a service in the
    // container later would not redirect its routes.
    return [svc, method](Request& r) { return (svc->*method)(r); };
  };
  // After the two role writes, whatever they answered, every user's permissions are read afresh.
  auto clears_permissions = [&d](Handler h) -> Handler {
    return [&d, h = std::move(h)](Request& r) {
      // Declared outside the try so that the InvalidateAll after a normal return also sits outside
      // it. An exception from that call then cannot land in the catch and trigger a second
      // invalidation.
      Response w;
      try {
        w = h(r);
      } catch (...) {
        // A handler may have changed roles before it threw, so permissions are dropped here too.
        // The bare throw passes the original exception on unchanged.
        d.rbac->InvalidateAll();
        throw;
      }
      // Runs after the handler has finished its change and before the response is handed back, so
      // the caller does not get its answer while the old permissions are still held.
      d.rbac->InvalidateAll();
      return w;
    };
  };

  // Public.
  v1.Handle("POST", "/auth/login", [handlers](Request& r) { return handlers->Login(r); },
            {auth::RateLimitMiddleware(*d.login_rl)});
  // No middleware list is given, so this answers without a session. The database pointer is
  // dereferenced on each request, not at registration.
  v1.Handle("GET", "/settings/display", [&d](Request& r) { return settings::HandleDisplay(*d.db, r); });

  // Single routes of the authenticated group.
  route(v1, "GET", "/auth/me", [handlers](Request& r) { return handlers->Me(r); }, {});
  route(v1, "POST", "/auth/logout", [handlers](Request& r) { return handlers->Logout(r); }, {});
  route(v1, "POST", "/auth/change-password", [handlers](Request& r) { return handlers->ChangePassword(r); }, {});
  route(v1, "GET", "/search", todo, {});
  // When a response carries a stream, the server's Session hands it to ServeStream and closes the
  // connection afterwards, so no further request is served on it.
  route(v1, "GET", "/events", [&d](Request& r) { return realtime::HandleSSE(*d.hub, r); }, {});
  route(v1, "GET", "/audit-log", [&d](Request& r) { return audit::HandleList(*d.db, r); }, {"audit.view"});
  route(v1, "GET", "/payments/ledger", todo, {"payments.view"});
  route(v1, "GET", "/dashboard", todo, {"dashboard.view"});
  route(v1, "GET", "/manager", todo, {"dashboard.view"});
  route(v1, "GET", "/reports/sales", todo, {"reports.view"});
  route(v1, "GET", "/reports/purchases", todo, {"reports.view"});
  route(v1, "GET", "/reports/inventory-waste", todo, {"reports.view"});
  route(v1, "GET", "/reports/employee-performance", todo, {"reports.view"});
  route(v1, "GET", "/settings", bind(d.settings.get(), &settings::Service::HandleGet), {"settings.view"});
  route(v1, "PUT", "/settings", bind(d.settings.get(), &settings::Service::HandleSave), {"settings.edit"});
  route(v1, "PUT", "/settings/profile", bind(d.settings.get(), &settings::Service::HandleProfile), {"settings.edit"});
  route(v1, "GET", "/devices", bind(d.devices.get(), &devices::Service::HandleList), {"devices.view"});
  // One code covers listing, creating and restoring backups.
  route(v1, "GET", "/backups", todo, {"backup.manage"});
  route(v1, "POST", "/backups", todo, {"backup.manage"});
  route(v1, "POST", "/backups/{id}/restore", todo, {"backup.manage"});

  auto sub = [&](const char* prefix) {
    auto r = std::make_shared<Router>();
    // The router is mounted while still empty and filled through the returned shared pointer.
    // Mounting adds no guards: each route in a group still gets its own from route().
    v1.Mount(prefix, r);
    return r;
  };

  auto approvals = sub("/approvals");
  route(*approvals, "GET", "/", todo, {"approvals.view"});
  route(*approvals, "POST", "/{id}/decide", todo, {"approvals.approve"});

  auto products = sub("/products");
  route(*products, "GET", "/", bind(d.products.get(), &products::Service::HandleList), {"products.view"});
  route(*products, "GET", "/categories", bind(d.products.get(), &products::Service::HandleCategories), {"products.view"});
  route(*products, "GET", "/modifier-groups", bind(d.products.get(), &products::Service::HandleGroups), {"products.view"});
  route(*products, "GET", "/stations", todo, {"products.view"});
  route(*products, "POST", "/", bind(d.products.get(), &products::Service::HandleCreate), {"products.create"});
  // Saving a modifier group needs products.edit although it is a POST; products.create covers only
  // new products.
  route(*products, "POST", "/modifier-groups", bind(d.products.get(), &products::Service::HandleSaveGroup), {"products.edit"});
  // /categories, /modifier-groups and /stations have this same one-segment shape, so which route
  // answers them rests on how Router matches, a point to check before adding another literal path
  // here.
  route(*products, "GET", "/{id}", bind(d.products.get(), &products::Service::HandleGet), {"products.view"});
  route(*products, "GET", "/{id}/configuration", bind(d.products.get(), &products::Service::HandleProductConfig), {"products.view"});
  route(*products, "PUT", "/{id}", bind(d.products.get(), &products::Service::HandleUpdate), {"products.edit"});
  route(*products, "GET", "/{id}/recipe", bind(d.products.get(), &products::Service::HandleGetRecipe), {"products.view"});
  route(*products, "PUT", "/{id}/recipe", bind(d.products.get(), &products::Service::HandleSaveRecipe), {"products.edit"});

  auto restaurant = sub("/restaurant");
  route(*restaurant, "GET", "/tables", todo, {"restaurant.view"});
  route(*restaurant, "GET", "/tables/{id}", todo, {"restaurant.view"});
  route(*restaurant, "POST", "/tables", todo, {"restaurant.edit"});
  // The one route with two codes, so guarded() picks AnyRequire: holding either restaurant.edit or
  // orders.edit is enough.
  route(*restaurant, "POST", "/tables/{id}/state", todo, {"restaurant.edit", "orders.edit"});
  route(*restaurant, "GET", "/layout", todo, {"restaurant.view"});
  route(*restaurant, "PUT", "/layout", todo, {"layout.edit"});

  auto orders = sub("/orders");
  route(*orders, "GET", "/", todo, {"orders.view"});
  route(*orders, "POST", "/", todo, {"orders.create"});
  route(*orders, "GET", "/{id}", todo, {"orders.view"});
  route(*orders, "POST", "/{id}/items", todo, {"orders.edit"});
  route(*orders, "PUT", "/{id}/items", todo, {"orders.edit"});
  route(*orders, "POST", "/{id}/fire", todo, {"orders.fire"});
  route(*orders, "POST", "/{id}/hold", todo, {"orders.edit"});
  route(*orders, "POST", "/{id}/unhold", todo, {"orders.edit"});
  // The codes for cancel, void and reopen start with "order.", those for view, create, edit and
  // fire with "orders.". They go to rbac exactly as written, so the spelling matters.
  route(*orders, "POST", "/{id}/cancel", todo, {"order.cancel"});
  route(*orders, "POST", "/{id}/void-item", todo, {"order.void"});
  route(*orders, "POST", "/{id}/discount", todo, {"discount.apply"});
  route(*orders, "POST", "/{id}/comp-item", todo, {"comp.apply"});
  route(*orders, "POST", "/{id}/reopen", todo, {"order.reopen"});

  // Mounted on v1 beside /orders, not inside it, so the prefix itself carries the order's {id}.
  auto payments = sub("/orders/{id}/payments");
  route(*payments, "POST", "/", todo, {"payment.collect"});
  route(*payments, "POST", "/refund", todo, {"payments.refund"});

  auto kitchen = sub("/kitchen");
  route(*kitchen, "GET", "/tickets", todo, {"kitchen.view"});
  route(*kitchen, "GET", "/stations", todo, {"kitchen.view"});
  route(*kitchen, "GET", "/pickup-board", todo, {"kitchen.view"});
  route(*kitchen, "POST", "/tickets/{id}/status", todo, {"kitchen.edit"});

  auto inventory = sub("/inventory");
  route(*inventory, "GET", "/overview", bind(d.inventory.get(), &inventory::Service::HandleOverviewFull), {"inventory.view"});
  route(*inventory, "GET", "/movements", bind(d.inventory.get(), &inventory::Service::HandleMovements), {"inventory.view"});
  route(*inventory, "GET", "/waste", bind(d.inventory.get(), &inventory::Service::HandleWasteList), {"inventory.view"});
  route(*inventory, "GET", "/ingredients/{id}", bind(d.inventory.get(), &inventory::Service::HandleDetail), {"inventory.view"});
  // Receiving, adjusting and counting share inventory.adjust, while recording waste has a code of
  // its own.
  route(*inventory, "POST", "/receive", bind(d.inventory.get(), &inventory::Service::HandleReceive), {"inventory.adjust"});
  route(*inventory, "POST", "/waste", bind(d.inventory.get(), &inventory::Service::HandleWaste), {"inventory.waste"});
  route(*inventory, "POST", "/adjust", bind(d.inventory.get(), &inventory::Service::HandleAdjust), {"inventory.adjust"});
  route(*inventory, "POST", "/count", bind(d.inventory.get(), &inventory::Service::HandleCount), {"inventory.adjust"});
  route(*inventory, "GET", "/transfers", bind(d.inventory.get(), &inventory::Service::HandleTransfers), {"inventory.view"});
  // Creating, sending, receiving and cancelling a transfer all need inventory.transfer; reading
  // transfers needs only inventory.view.
  route(*inventory, "POST", "/transfers", bind(d.inventory.get(), &inventory::Service::HandleTransferCreate), {"inventory.transfer"});
  route(*inventory, "POST", "/transfers/{id}/send", bind(d.inventory.get(), &inventory::Service::HandleTransferSend), {"inventory.transfer"});
  route(*inventory, "POST", "/transfers/{id}/receive", bind(d.inventory.get(), &inventory::Service::HandleTransferReceive), {"inventory.transfer"});
  route(*inventory, "POST", "/transfers/{id}/cancel", bind(d.inventory.get(), &inventory::Service::HandleTransferCancel), {"inventory.transfer"});
  route(*inventory, "GET", "/transfers/{id}", bind(d.inventory.get(), &inventory::Service::HandleTransferGet), {"inventory.view"});

  auto suppliers = sub("/suppliers");
  route(*suppliers, "GET", "/", todo, {"suppliers.view"});
  route(*suppliers, "GET", "/{id}", todo, {"suppliers.view"});
  route(*suppliers, "POST", "/", todo, {"suppliers.create"});
  route(*suppliers, "PUT", "/{id}", todo, {"suppliers.edit"});

  auto purchases = sub("/purchases");
  route(*purchases, "GET", "/", todo, {"purchases.view"});
  route(*purchases, "POST", "/", todo, {"purchases.create"});
  route(*purchases, "GET", "/{id}", todo, {"purchases.view"});
  route(*purchases, "POST", "/{id}/send", todo, {"purchases.edit"});
  route(*purchases, "POST", "/{id}/receive", todo, {"purchases.edit"});
  route(*purchases, "GET", "/invoices", todo, {"purchases.view"});
  // Creating an invoice takes the same code as posting one; amending has a separate code.
  route(*purchases, "POST", "/invoices", todo, {"invoice.post"});
  route(*purchases, "GET", "/invoices/{id}", todo, {"purchases.view"});
  route(*purchases, "POST", "/invoices/{id}/post", todo, {"invoice.post"});
  route(*purchases, "POST", "/invoices/{id}/amend", todo, {"invoice.amend"});
  // Listing supplier payments needs the same code as creating one, so purchases.view alone does
  // not open this list.
  route(*purchases, "GET", "/payments", todo, {"supplier_payment.create"});
  route(*purchases, "POST", "/payments", todo, {"supplier_payment.create"});
  route(*purchases, "GET", "/returns", todo, {"purchases.view"});
  route(*purchases, "POST", "/returns", todo, {"purchase_return.approve"});
  route(*purchases, "GET", "/statement", todo, {"reports.view"});
  route(*purchases, "GET", "/aging", todo, {"reports.view"});

  auto customers = sub("/customers");
  route(*customers, "GET", "/", todo, {"customers.view"});
  route(*customers, "GET", "/kpi", todo, {"customers.view"});
  route(*customers, "GET", "/{id}", todo, {"customers.view"});
  route(*customers, "GET", "/{id}/history", todo, {"customers.view"});
  route(*customers, "POST", "/", todo, {"customers.create"});
  route(*customers, "PUT", "/{id}", todo, {"customers.edit"});

  auto employees = sub("/employees");
  route(*employees, "GET", "/", todo, {"employees.view"});
  route(*employees, "GET", "/kpi", todo, {"employees.view"});
  route(*employees, "GET", "/shifts", todo, {"employees.view"});
  route(*employees, "POST", "/shifts/clock-in", todo, {"employees.edit"});
  route(*employees, "POST", "/shifts/{id}/clock-out", todo, {"employees.edit"});

  auto roles = sub("/roles");
  route(*roles, "GET", "/", todo, {"roles.view"});
  // The wrapper goes around the handler, inside the guards, so a request the guards refuse clears
  // nothing. One that reaches the 501 placeholder still clears permissions.
  route(*roles, "POST", "/", clears_permissions(todo), {"roles.manage"});
  route(*roles, "GET", "/{id}/permissions", todo, {"roles.view"});
  route(*roles, "PUT", "/{id}/permissions", clears_permissions(todo), {"roles.manage"});

  auto reservations = sub("/reservations");
  route(*reservations, "GET", "/", todo, {"reservations.view"});
  route(*reservations, "POST", "/", todo, {"reservations.create"});
  route(*reservations, "GET", "/suggest-tables", todo, {"reservations.view"});
  route(*reservations, "GET", "/waitlist", todo, {"reservations.view"});
  route(*reservations, "POST", "/waitlist", todo, {"reservations.create"});
  route(*reservations, "POST", "/waitlist/{id}/status", todo, {"reservations.edit"});
  route(*reservations, "POST", "/{id}/status", todo, {"reservations.edit"});
  route(*reservations, "POST", "/{id}/seat", todo, {"reservations.edit"});

  auto delivery = sub("/delivery");
  route(*delivery, "GET", "/tasks", todo, {"delivery.view"});
  route(*delivery, "GET", "/kpi", todo, {"delivery.view"});
  route(*delivery, "POST", "/assign", todo, {"delivery.create"});
  route(*delivery, "POST", "/tasks/{id}/status", todo, {"delivery.edit"});

  auto notifications = sub("/notifications");
  // The notification routes name no permission code: passing the session and CSRF checks is
  // enough.
  route(*notifications, "GET", "/", bind(d.notifications.get(), &notifications::Service::HandleList), {});
  route(*notifications, "POST", "/{id}/read", bind(d.notifications.get(), &notifications::Service::HandleRead), {});
  route(*notifications, "POST", "/read-all", bind(d.notifications.get(), &notifications::Service::HandleReadAll), {});

  auto ai = sub("/ai");
  route(*ai, "GET", "/status", todo, {"ai.view"});
  // The two POST routes ask for ai.view as well, so that one code opens the whole group.
  route(*ai, "POST", "/insights", todo, {"ai.view"});
  route(*ai, "POST", "/generate", todo, {"ai.view"});
}

}  // namespace mirevo::httpserver
