// The /api/v1 route table: every route with exactly its guard.
#include "internal/ai/handlers.h"
#include "internal/apierr/apierr.h"
#include "internal/app/server.h"
#include "internal/approvals/handlers.h"
#include "internal/audit/handlers.h"
#include "internal/auth/handlers.h"
#include "internal/backup/handlers.h"
#include "internal/customers/handlers.h"
#include "internal/dashboard/handlers.h"
#include "internal/delivery/handlers.h"
#include "internal/devices/handlers.h"
#include "internal/employees/handlers.h"
#include "internal/inventory/handlers.h"
#include "internal/kitchen/handlers.h"
#include "internal/notifications/handlers.h"
#include "internal/orders/handlers.h"
#include "internal/payments/handlers.h"
#include "internal/products/handlers.h"
#include "internal/purchasing/handlers.h"
#include "internal/rbac/handlers.h"
#include "internal/realtime/handlers.h"
#include "internal/reports/handlers.h"
#include "internal/reservations/handlers.h"
#include "internal/restaurant/handlers.h"
#include "internal/search/handlers.h"
#include "internal/settings/handlers.h"

namespace mirevo::app {

using httpserver::Handler;
using httpserver::Middleware;
using httpserver::Router;
using httpserver::Wrap;

namespace {

// A method of an area's transport object as a handler; the object lives as long as the routes.
template <class H>
Handler Bind(const std::shared_ptr<H>& h, Response (H::*method)(Request&)) {
  // The lambda copies the shared_ptr, so every handler made here co-owns its area's object, and
  // the local pointers in RegisterRoutes may go away when it returns. The call goes through
  // h.get() because std::shared_ptr has no ->* operator of its own.
  return [h, method](Request& r) { return (h.get()->*method)(r); };
}

}  // namespace

// Builds one transport object per area, then the small helpers that wrap handlers, then enters the
// routes. The helpers are locals that capture by reference and are used only during this call;
// what stays in the router holds its own copies or shared pointers. Both services_ and
// auth_guards_ are dereferenced here, so they must be set before this runs.
void Server::RegisterRoutes(Router& v1) {
  // A reference, not a copy: the handlers made by clears_permissions keep using this same Services
  // object on later requests, so it must outlive the routes.
  Services& d = *services_;
  // SecureCookies is called once, while the routes are being registered, and not again for each
  // request.
  auto auth_http = std::make_shared<auth::Handlers>(*d.auth, SecureCookies(d.cfg));
  auto realtime_http = std::make_shared<realtime::Handlers>(*d.hub);
  auto audit_http = std::make_shared<audit::Handlers>(*d.audit);
  auto search_http = std::make_shared<search::Handlers>(*d.search);
  auto products_http = std::make_shared<products::Handlers>(*d.products);
  auto inventory_http = std::make_shared<inventory::Handlers>(*d.inventory);
  auto settings_http = std::make_shared<settings::Handlers>(*d.settings);
  auto devices_http = std::make_shared<devices::Handlers>(*d.devices);
  auto notifications_http = std::make_shared<notifications::Handlers>(*d.notifications);
  auto purchasing_http = std::make_shared<purchasing::Handlers>(*d.purchasing);
  auto employees_http = std::make_shared<employees::Handlers>(*d.employees);
  auto approvals_http = std::make_shared<approvals::Handlers>(*d.approvals);
  auto restaurant_http = std::make_shared<restaurant::Handlers>(*d.restaurant);
  auto reservations_http = std::make_shared<reservations::Handlers>(*d.reservations);
  auto orders_http = std::make_shared<orders::Handlers>(*d.orders);
  // Serves the /kitchen routes and also /products/stations.
  auto kitchen_http = std::make_shared<kitchen::Handlers>(*d.kitchen);
  // Its methods are spread over three places: the ledger on v1 itself, the item and discount
  // actions under /orders, and the /orders/{id}/payments router.
  auto payments_http = std::make_shared<payments::Handlers>(*d.payments);
  auto backup_http = std::make_shared<backup::Handlers>(*d.backup);
  auto ai_http = std::make_shared<ai::Handlers>(*d.ai);
  auto customers_http = std::make_shared<customers::Handlers>(*d.customers);
  auto dashboard_http = std::make_shared<dashboard::Handlers>(*d.dashboard);
  auto reports_http = std::make_shared<reports::Handlers>(*d.reports);
  auto delivery_http = std::make_shared<delivery::Handlers>(*d.delivery);

  // Guards: the session check and the CSRF check front every authenticated route; a permission code,
  // or a choice of two, follows where the route names one.
  Middleware session = auth_guards_->RequireAuth();
  // Made once, like the session check, and copied into the list of each guarded route. It is in
  // the list for GET routes as well as for writes, so the table itself makes no distinction by
  // method.
  Middleware csrf = auth_guards_->CSRF();
  // Turns a route's permission codes into its guard list. {} gives session and CSRF only, so being
  // signed in is enough; {"orders.view"} adds a Require for that code; {"restaurant.edit",
  // "orders.edit"} adds one AnyRequire over both. Listing a second code therefore widens access,
  // it does not demand both.
  auto guarded = [&](std::vector<std::string> codes) {
    std::vector<Middleware> mw = {session, csrf};
    if (codes.size() == 1) mw.push_back(rbac::Require(*d.rbac, codes[0]));
    if (codes.size() > 1) mw.push_back(rbac::AnyRequire(*d.rbac, codes));
    return mw;
  };
  // The one error edge: whatever a guard or a handler throws becomes the error envelope.
  auto route = [&](Router& r, const char* method, const char* path, Handler h,
                   std::vector<std::string> codes) {
    // The nesting matters: the guards wrap the handler, and Endpoint wraps the guards. With
    // Endpoint inside Wrap, an error thrown by a guard would pass outside the edge and miss the
    // envelope.
    r.Handle(method, path, apierr::Endpoint(Wrap(std::move(h), guarded(std::move(codes)))));
  };
  // After the two role writes, whatever they answered, every user's permissions are read afresh.
  auto clears_permissions = [&d](Handler h) -> Handler {
    // The wrapped handler is moved into the closure, which becomes the handler passed on to route.
    // The guards thus sit outside it, and a request they turn away never gets here and causes no
    // invalidation.
    return [&d, h = std::move(h)](Request& r) {
      // Declared outside the try so that the answer is still there to return after the
      // invalidation.
      Response w;
      try {
        // The write has to finish before the invalidation. The other way round, a request arriving
        // in between could load the old permissions again and keep them.
        w = h(r);
      } catch (...) {
        // A handler may throw after its write has taken effect, so the failure path invalidates
        // too. The bare throw then passes on the same exception, with its type intact, for
        // Endpoint to turn into an answer.
        d.rbac->InvalidateAll();
        throw;
      }
      // The status in w is not looked at: an answer that reports an error also leads to a fresh
      // read.
      d.rbac->InvalidateAll();
      return w;
    };
  };

  // Public. The sign-in's limiter runs before it takes a place in the sign-in lane (Server::New).
  v1.Handle("POST", "/auth/login", apierr::Endpoint(Bind(auth_http, &auth::Handlers::Login)));
  // Registered on v1 directly because route would add the session and CSRF checks even for an
  // empty code list. Endpoint is therefore applied by hand, as for the sign-in above. The other
  // /settings routes do go through route.
  v1.Handle("GET", "/settings/display", apierr::Endpoint(Bind(settings_http, &settings::Handlers::Display)));

  // Single routes of the authenticated group.
  route(v1, "GET", "/auth/me", Bind(auth_http, &auth::Handlers::Me), {});
  // An empty code list still means a signed-in user and a CSRF check; it just names no permission.
  route(v1, "POST", "/auth/logout", Bind(auth_http, &auth::Handlers::Logout), {});
  // The inner Wrap puts the limiter around this handler alone, and route then puts the guards
  // around both. A request passes Endpoint, session, CSRF, limiter and then ChangePassword, so one
  // without a session is turned away before it reaches the limiter.
  route(v1, "POST", "/auth/change-password",
        Wrap(Bind(auth_http, &auth::Handlers::ChangePassword), {auth::RateLimitMiddleware(*d.login_rl)}), {});
  route(v1, "GET", "/search", Bind(search_http, &search::Handlers::Search), {});
  route(v1, "GET", "/events", Bind(realtime_http, &realtime::Handlers::Events), {});
  route(v1, "GET", "/audit-log", Bind(audit_http, &audit::Handlers::List), {"audit.view"});
  // Stands on v1 itself because the payments router further down is mounted under a single order,
  // while this path names no order.
  route(v1, "GET", "/payments/ledger", Bind(payments_http, &payments::Handlers::Ledger), {"payments.view"});
  route(v1, "GET", "/dashboard", Bind(dashboard_http, &dashboard::Handlers::Overview), {"dashboard.view"});
  route(v1, "GET", "/manager", Bind(dashboard_http, &dashboard::Handlers::Manager), {"dashboard.view"});
  route(v1, "GET", "/reports/sales", Bind(reports_http, &reports::Handlers::Sales), {"reports.view"});
  route(v1, "GET", "/reports/purchases", Bind(reports_http, &reports::Handlers::Purchases), {"reports.view"});
  route(v1, "GET", "/reports/inventory-waste", Bind(reports_http, &reports::Handlers::InventoryWaste),
        {"reports.view"});
  route(v1, "GET", "/reports/employee-performance",
        Bind(reports_http, &reports::Handlers::EmployeePerformance), {"reports.view"});
  route(v1, "GET", "/settings", Bind(settings_http, &settings::Handlers::Get), {"settings.view"});
  route(v1, "PUT", "/settings", Bind(settings_http, &settings::Handlers::Save), {"settings.edit"});
  route(v1, "PUT", "/settings/profile", Bind(settings_http, &settings::Handlers::Profile), {"settings.edit"});
  route(v1, "GET", "/devices", Bind(devices_http, &devices::Handlers::List), {"devices.view"});
  // One code covers listing, creating and restoring, so whoever may see the list of backups may
  // also restore one.
  route(v1, "GET", "/backups", Bind(backup_http, &backup::Handlers::List), {"backup.manage"});
  route(v1, "POST", "/backups", Bind(backup_http, &backup::Handlers::Create), {"backup.manage"});
  route(v1, "POST", "/backups/{id}/restore", Bind(backup_http, &backup::Handlers::Restore),
        {"backup.manage"});

  // Mounts an empty router under the prefix and returns it to be filled afterwards. This works
  // because the router is shared: routes added through the returned pointer must show up in the
  // one v1 was given. Paths inside are relative, so "/{id}/fire" on the "/orders" router answers
  // /orders/{id}/fire.
  auto sub = [&](const char* prefix) {
    auto r = std::make_shared<Router>();
    v1.Mount(prefix, r);
    return r;
  };

  // This variable, like several below, has the same name as a namespace. approvals::Handlers still
  // resolves, because the lookup of a name before :: skips variables.
  auto approvals = sub("/approvals");
  route(*approvals, "GET", "/", Bind(approvals_http, &approvals::Handlers::List), {"approvals.view"});
  route(*approvals, "POST", "/{id}/decide", Bind(approvals_http, &approvals::Handlers::Decide),
        {"approvals.approve"});

  auto products = sub("/products");
  route(*products, "GET", "/", Bind(products_http, &products::Handlers::List), {"products.view"});
  route(*products, "GET", "/categories", Bind(products_http, &products::Handlers::Categories),
        {"products.view"});
  route(*products, "GET", "/modifier-groups", Bind(products_http, &products::Handlers::Groups),
        {"products.view"});
  // Same handler as /kitchen/stations, but opened by products.view, so the station list can be had
  // without kitchen.view. A change to Stations affects both routes.
  route(*products, "GET", "/stations", Bind(kitchen_http, &kitchen::Handlers::Stations), {"products.view"});
  route(*products, "POST", "/", Bind(products_http, &products::Handlers::Create), {"products.create"});
  // Needs products.edit although it is a POST; products.create covers only the product route
  // above.
  route(*products, "POST", "/modifier-groups", Bind(products_http, &products::Handlers::SaveGroup),
        {"products.edit"});
  route(*products, "GET", "/{id}", Bind(products_http, &products::Handlers::Get), {"products.view"});
  route(*products, "GET", "/{id}/configuration", Bind(products_http, &products::Handlers::Configuration),
        {"products.view"});
  route(*products, "PUT", "/{id}", Bind(products_http, &products::Handlers::Update), {"products.edit"});
  route(*products, "GET", "/{id}/recipe", Bind(products_http, &products::Handlers::GetRecipe),
        {"products.view"});
  route(*products, "PUT", "/{id}/recipe", Bind(products_http, &products::Handlers::SaveRecipe),
        {"products.edit"});

  auto restaurant = sub("/restaurant");
  route(*restaurant, "GET", "/tables", Bind(restaurant_http, &restaurant::Handlers::List),
        {"restaurant.view"});
  route(*restaurant, "GET", "/tables/{id}", Bind(restaurant_http, &restaurant::Handlers::Get),
        {"restaurant.view"});
  route(*restaurant, "POST", "/tables", Bind(restaurant_http, &restaurant::Handlers::AddTable),
        {"restaurant.edit"});
  // The one route with two codes. Either is enough: a user with orders.edit but not
  // restaurant.edit can change a table's state, though not add a table.
  route(*restaurant, "POST", "/tables/{id}/state", Bind(restaurant_http, &restaurant::Handlers::State),
        {"restaurant.edit", "orders.edit"});
  route(*restaurant, "GET", "/layout", Bind(restaurant_http, &restaurant::Handlers::Layout),
        {"restaurant.view"});
  // GET and PUT go to the same Layout method, so that method has to serve both. What the table
  // sets apart is the permission: restaurant.view to read, layout.edit to write.
  route(*restaurant, "PUT", "/layout", Bind(restaurant_http, &restaurant::Handlers::Layout), {"layout.edit"});

  auto orders = sub("/orders");
  route(*orders, "GET", "/", Bind(orders_http, &orders::Handlers::List), {"orders.view"});
  route(*orders, "POST", "/", Bind(orders_http, &orders::Handlers::Create), {"orders.create"});
  route(*orders, "GET", "/{id}", Bind(orders_http, &orders::Handlers::Get), {"orders.view"});
  route(*orders, "POST", "/{id}/items", Bind(orders_http, &orders::Handlers::AddItems), {"orders.edit"});
  // The path carries only the order's id, so which item is meant has to come from elsewhere in the
  // request.
  route(*orders, "PUT", "/{id}/items", Bind(orders_http, &orders::Handlers::UpdateItem), {"orders.edit"});
  route(*orders, "POST", "/{id}/fire", Bind(orders_http, &orders::Handlers::Fire), {"orders.fire"});
  route(*orders, "POST", "/{id}/hold", Bind(orders_http, &orders::Handlers::Hold), {"orders.edit"});
  route(*orders, "POST", "/{id}/unhold", Bind(orders_http, &orders::Handlers::Unhold), {"orders.edit"});
  // Codes are plain strings, and both order.* and orders.* occur in this block. They are different
  // codes, so a tidied spelling here would ask for a permission that roles may not hold.
  route(*orders, "POST", "/{id}/cancel", Bind(orders_http, &orders::Handlers::Cancel), {"order.cancel"});
  // This route and the discount and comp-item routes are order paths served by the payments
  // handlers, each with a code of its own; orders.edit opens none of them.
  route(*orders, "POST", "/{id}/void-item", Bind(payments_http, &payments::Handlers::VoidItem),
        {"order.void"});
  route(*orders, "POST", "/{id}/discount", Bind(payments_http, &payments::Handlers::Discount),
        {"discount.apply"});
  route(*orders, "POST", "/{id}/comp-item", Bind(payments_http, &payments::Handlers::CompItem),
        {"comp.apply"});
  route(*orders, "POST", "/{id}/reopen", Bind(orders_http, &orders::Handlers::Reopen), {"order.reopen"});

  // The placeholder is part of the mount prefix, so "/refund" answers
  // /orders/{id}/payments/refund. It is a mount of its own on v1, beside the "/orders" one whose
  // prefix also begins these paths.
  auto payments = sub("/orders/{id}/payments");
  route(*payments, "POST", "/", Bind(payments_http, &payments::Handlers::Capture), {"payment.collect"});
  // Collecting and refunding are separate rights: payment.collect does not open this route.
  route(*payments, "POST", "/refund", Bind(payments_http, &payments::Handlers::Refund), {"payments.refund"});

  auto kitchen = sub("/kitchen");
  route(*kitchen, "GET", "/tickets", Bind(kitchen_http, &kitchen::Handlers::List), {"kitchen.view"});
  route(*kitchen, "GET", "/stations", Bind(kitchen_http, &kitchen::Handlers::Stations), {"kitchen.view"});
  route(*kitchen, "GET", "/pickup-board", Bind(kitchen_http, &kitchen::Handlers::PickupBoard),
        {"kitchen.view"});
  route(*kitchen, "POST", "/tickets/{id}/status", Bind(kitchen_http, &kitchen::Handlers::UpdateStatus),
        {"kitchen.edit"});

  auto inventory = sub("/inventory");
  route(*inventory, "GET", "/overview", Bind(inventory_http, &inventory::Handlers::Overview),
        {"inventory.view"});
  route(*inventory, "GET", "/movements", Bind(inventory_http, &inventory::Handlers::Movements),
        {"inventory.view"});
  route(*inventory, "GET", "/waste", Bind(inventory_http, &inventory::Handlers::WasteList),
        {"inventory.view"});
  route(*inventory, "GET", "/ingredients/{id}", Bind(inventory_http, &inventory::Handlers::Detail),
        {"inventory.view"});
  // Shares inventory.adjust with /adjust and /count, so granting that code opens all three.
  // Receiving a transfer is a different route, under inventory.transfer.
  route(*inventory, "POST", "/receive", Bind(inventory_http, &inventory::Handlers::Receive),
        {"inventory.adjust"});
  // Same path as the waste list above, but another handler and another code: inventory.view reads
  // the list, inventory.waste is needed to add to it.
  route(*inventory, "POST", "/waste", Bind(inventory_http, &inventory::Handlers::Waste), {"inventory.waste"});
  route(*inventory, "POST", "/adjust", Bind(inventory_http, &inventory::Handlers::Adjust),
        {"inventory.adjust"});
  route(*inventory, "POST", "/count", Bind(inventory_http, &inventory::Handlers::Count),
        {"inventory.adjust"});
  route(*inventory, "GET", "/transfers", Bind(inventory_http, &inventory::Handlers::Transfers),
        {"inventory.view"});
  // Creating, sending, receiving and cancelling a transfer all take inventory.transfer, so the
  // guards do not separate the sending side from the receiving one. Reading transfers needs only
  // inventory.view.
  route(*inventory, "POST", "/transfers", Bind(inventory_http, &inventory::Handlers::TransferCreate),
        {"inventory.transfer"});
  route(*inventory, "POST", "/transfers/{id}/send", Bind(inventory_http, &inventory::Handlers::TransferSend),
        {"inventory.transfer"});
  route(*inventory, "POST", "/transfers/{id}/receive",
        Bind(inventory_http, &inventory::Handlers::TransferReceive), {"inventory.transfer"});
  route(*inventory, "POST", "/transfers/{id}/cancel",
        Bind(inventory_http, &inventory::Handlers::TransferCancel), {"inventory.transfer"});
  route(*inventory, "GET", "/transfers/{id}", Bind(inventory_http, &inventory::Handlers::TransferGet),
        {"inventory.view"});

  // Served by the purchasing handlers, as is /purchases below.
  auto suppliers = sub("/suppliers");
  route(*suppliers, "GET", "/", Bind(purchasing_http, &purchasing::Handlers::Suppliers), {"suppliers.view"});
  route(*suppliers, "GET", "/{id}", Bind(purchasing_http, &purchasing::Handlers::SupplierGet),
        {"suppliers.view"});
  route(*suppliers, "POST", "/", Bind(purchasing_http, &purchasing::Handlers::SupplierSave),
        {"suppliers.create"});
  // SupplierSave answers both the POST and this PUT; only here does the path carry an id. The
  // split into create and edit rights is made by the two guards.
  route(*suppliers, "PUT", "/{id}", Bind(purchasing_http, &purchasing::Handlers::SupplierSave),
        {"suppliers.edit"});

  auto purchases = sub("/purchases");
  route(*purchases, "GET", "/", Bind(purchasing_http, &purchasing::Handlers::POList), {"purchases.view"});
  route(*purchases, "POST", "/", Bind(purchasing_http, &purchasing::Handlers::POCreate),
        {"purchases.create"});
  route(*purchases, "GET", "/{id}", Bind(purchasing_http, &purchasing::Handlers::POGet), {"purchases.view"});
  route(*purchases, "POST", "/{id}/send", Bind(purchasing_http, &purchasing::Handlers::POSend),
        {"purchases.edit"});
  route(*purchases, "POST", "/{id}/receive", Bind(purchasing_http, &purchasing::Handlers::POReceive),
        {"purchases.edit"});
  // GET "/{id}" above has the same shape as this path, so reaching InvoiceList relies on the
  // router preferring a literal segment to a placeholder, whatever the order of registration. The
  // same holds for /payments, /returns, /statement and /aging.
  route(*purchases, "GET", "/invoices", Bind(purchasing_http, &purchasing::Handlers::InvoiceList),
        {"purchases.view"});
  // Creating an invoice already takes invoice.post, the code that also guards posting it;
  // purchases.create is not enough. Amending has a separate code.
  route(*purchases, "POST", "/invoices", Bind(purchasing_http, &purchasing::Handlers::InvoiceCreate),
        {"invoice.post"});
  route(*purchases, "GET", "/invoices/{id}", Bind(purchasing_http, &purchasing::Handlers::InvoiceGet),
        {"purchases.view"});
  route(*purchases, "POST", "/invoices/{id}/post", Bind(purchasing_http, &purchasing::Handlers::InvoicePost),
        {"invoice.post"});
  route(*purchases, "POST", "/invoices/{id}/amend",
        Bind(purchasing_http, &purchasing::Handlers::InvoiceAmend), {"invoice.amend"});
  // Unlike the invoice and return lists, reading the payments takes the right to create them, so
  // purchases.view alone does not open this list.
  route(*purchases, "GET", "/payments", Bind(purchasing_http, &purchasing::Handlers::PaymentList),
        {"supplier_payment.create"});
  route(*purchases, "POST", "/payments", Bind(purchasing_http, &purchasing::Handlers::PaymentCreate),
        {"supplier_payment.create"});
  route(*purchases, "GET", "/returns", Bind(purchasing_http, &purchasing::Handlers::ReturnList),
        {"purchases.view"});
  route(*purchases, "POST", "/returns", Bind(purchasing_http, &purchasing::Handlers::ReturnCreate),
        {"purchase_return.approve"});
  // The statement and the aging report follow reports.view, so a user limited to purchases.view
  // cannot open them.
  route(*purchases, "GET", "/statement", Bind(purchasing_http, &purchasing::Handlers::Statement),
        {"reports.view"});
  route(*purchases, "GET", "/aging", Bind(purchasing_http, &purchasing::Handlers::Aging), {"reports.view"});

  auto customers = sub("/customers");
  route(*customers, "GET", "/", Bind(customers_http, &customers::Handlers::List), {"customers.view"});
  route(*customers, "GET", "/kpi", Bind(customers_http, &customers::Handlers::KPI), {"customers.view"});
  route(*customers, "GET", "/{id}", Bind(customers_http, &customers::Handlers::Get), {"customers.view"});
  route(*customers, "GET", "/{id}/history", Bind(customers_http, &customers::Handlers::History),
        {"customers.view"});
  // Save answers both this POST and the PUT below, as SupplierSave does for suppliers, with a
  // different code for each.
  route(*customers, "POST", "/", Bind(customers_http, &customers::Handlers::Save), {"customers.create"});
  route(*customers, "PUT", "/{id}", Bind(customers_http, &customers::Handlers::Save), {"customers.edit"});

  auto employees = sub("/employees");
  route(*employees, "GET", "/", Bind(employees_http, &employees::Handlers::List), {"employees.view"});
  route(*employees, "GET", "/kpi", Bind(employees_http, &employees::Handlers::KPI), {"employees.view"});
  route(*employees, "GET", "/shifts", Bind(employees_http, &employees::Handlers::Shifts), {"employees.view"});
  // Clocking in takes employees.edit, so a signed-in user without that code cannot clock in, even
  // for themselves.
  route(*employees, "POST", "/shifts/clock-in", Bind(employees_http, &employees::Handlers::ClockIn),
        {"employees.edit"});
  route(*employees, "POST", "/shifts/{id}/clock-out", Bind(employees_http, &employees::Handlers::ClockOut),
        {"employees.edit"});

  auto roles = sub("/roles");
  route(*roles, "GET", "/", Bind(employees_http, &employees::Handlers::Roles), {"roles.view"});
  // The wrapper goes around the bare handler, inside the guards that route adds. Any new route
  // that changes roles or their permissions needs it too, or users could go on being judged by the
  // permissions read before the change.
  route(*roles, "POST", "/", clears_permissions(Bind(employees_http, &employees::Handlers::CreateRole)),
        {"roles.manage"});
  route(*roles, "GET", "/{id}/permissions", Bind(employees_http, &employees::Handlers::RolePerms),
        {"roles.view"});
  route(*roles, "PUT", "/{id}/permissions",
        clears_permissions(Bind(employees_http, &employees::Handlers::SaveRolePerms)), {"roles.manage"});

  auto reservations = sub("/reservations");
  route(*reservations, "GET", "/", Bind(reservations_http, &reservations::Handlers::List),
        {"reservations.view"});
  route(*reservations, "POST", "/", Bind(reservations_http, &reservations::Handlers::Create),
        {"reservations.create"});
  route(*reservations, "GET", "/suggest-tables", Bind(reservations_http, &reservations::Handlers::Suggest),
        {"reservations.view"});
  route(*reservations, "GET", "/waitlist", Bind(reservations_http, &reservations::Handlers::Waitlist),
        {"reservations.view"});
  route(*reservations, "POST", "/waitlist", Bind(reservations_http, &reservations::Handlers::AddWaitlist),
        {"reservations.create"});
  // Does not collide with "/{id}/status" below: /waitlist/7/status has three segments and that
  // pattern has two, as long as a placeholder stands for a single segment.
  route(*reservations, "POST", "/waitlist/{id}/status",
        Bind(reservations_http, &reservations::Handlers::WaitlistStatus), {"reservations.edit"});
  route(*reservations, "POST", "/{id}/status", Bind(reservations_http, &reservations::Handlers::Status),
        {"reservations.edit"});
  route(*reservations, "POST", "/{id}/seat", Bind(reservations_http, &reservations::Handlers::Seat),
        {"reservations.edit"});

  auto delivery = sub("/delivery");
  route(*delivery, "GET", "/tasks", Bind(delivery_http, &delivery::Handlers::List), {"delivery.view"});
  route(*delivery, "GET", "/kpi", Bind(delivery_http, &delivery::Handlers::KPI), {"delivery.view"});
  // Assigning takes delivery.create, while moving a task to another status takes delivery.edit, so
  // a user can be given either without the other.
  route(*delivery, "POST", "/assign", Bind(delivery_http, &delivery::Handlers::Assign), {"delivery.create"});
  route(*delivery, "POST", "/tasks/{id}/status", Bind(delivery_http, &delivery::Handlers::Transition),
        {"delivery.edit"});

  auto notifications = sub("/notifications");
  // The notification routes name no code, so any signed-in user gets through the guards. Limiting
  // a user to their own notifications is not done in this table and falls to the handlers.
  route(*notifications, "GET", "/", Bind(notifications_http, &notifications::Handlers::List), {});
  route(*notifications, "POST", "/{id}/read", Bind(notifications_http, &notifications::Handlers::Read), {});
  route(*notifications, "POST", "/read-all", Bind(notifications_http, &notifications::Handlers::ReadAll), {});

  auto ai = sub("/ai");
  route(*ai, "GET", "/status", Bind(ai_http, &ai::Handlers::Status), {"ai.view"});
  // Both POST routes here need no more than ai.view, the code that also opens the status. They
  // still pass the CSRF check, since guarded puts it in every list.
  route(*ai, "POST", "/insights", Bind(ai_http, &ai::Handlers::Insights), {"ai.view"});
  route(*ai, "POST", "/generate", Bind(ai_http, &ai::Handlers::Generate), {"ai.view"});
}

}  // namespace mirevo::app
