/*
 * Builds three constant tables in memory and hands out references to them; nothing here touches a
 * database. Each table is a function-local static, so it is built on the first call, once even
 * when threads race for it, and the reference stays valid until the program's statics are
 * destroyed. The rows hold views of string literals, so copying a row copies no text. Links
 * between the tables, and between them and the id constants in the header, are plain repeated text
 * that the compiler does not compare.
 */
#include "internal/db/seed.h"

namespace mirevo::db {

// The ids are written out rather than generated, so other code can name a role by a constant. The
// admin row must keep the id ending in 10, because kSeedAdminRoleID in the header spells the same
// text a second time; changing one without the other leaves that constant pointing at no row of
// this table.
const std::vector<SeedRole>& SeedRoles() {
  // Each row is filled by position: id, name, display name. All three are string views, so two
  // swapped values still compile. The name is the lower-case key and the last text is the wording
  // for people.
  static const std::vector<SeedRole> roles = {
      {"00000000-0000-0000-0000-000000000010", "admin", "Owner / Admin"},
      {"00000000-0000-0000-0000-000000000011", "manager", "Manager"},
      {"00000000-0000-0000-0000-000000000012", "cashier", "Cashier"},
      {"00000000-0000-0000-0000-000000000013", "waiter", "Waiter"},
      {"00000000-0000-0000-0000-000000000014", "kitchen", "Kitchen Staff"},
      {"00000000-0000-0000-0000-000000000015", "host", "Host / Receptionist"},
      {"00000000-0000-0000-0000-000000000016", "driver", "Delivery Driver"},
      {"00000000-0000-0000-0000-000000000017", "storekeeper", "Storekeeper"},
      {"00000000-0000-0000-0000-000000000018", "accountant", "Accountant"},
  };
  return roles;
}

const std::vector<SeedPermission>& SeedPermissions() {
  // The order within a row is code, module, action, description, again four views that can be
  // swapped without a compile error. Prefixes come in singular and plural and both are in use:
  // payment.collect and payments.view are different codes in the same payments module. A new code
  // has to be copied exactly wherever it is checked, since a near miss is simply another string.
  static const std::vector<SeedPermission> permissions = {
      {"dashboard.view", "dashboard", "view", "View dashboard"},
      {"restaurant.view", "restaurant", "view", "View restaurant layout"},
      {"restaurant.create", "restaurant", "create", "Create restaurant entities"},
      {"restaurant.edit", "restaurant", "edit", "Edit restaurant entities"},
      {"restaurant.delete", "restaurant", "delete", "Delete restaurant entities"},
      {"layout.edit", "restaurant", "edit", "Edit floor layout"},
      {"pos.view", "pos", "view", "View POS"},
      {"pos.create", "pos", "create", "Create POS orders"},
      {"pos.edit", "pos", "edit", "Edit POS orders"},
      {"orders.view", "orders", "view", "View orders"},
      {"orders.create", "orders", "create", "Create orders"},
      {"orders.edit", "orders", "edit", "Edit orders"},
      {"orders.delete", "orders", "delete", "Delete orders"},
      {"orders.fire", "orders", "edit", "Send/Fire orders"},
      {"products.view", "products", "view", "View products"},
      {"products.create", "products", "create", "Create products"},
      {"products.edit", "products", "edit", "Edit products"},
      {"products.delete", "products", "delete", "Delete products"},
      {"inventory.view", "inventory", "view", "View inventory"},
      {"inventory.create", "inventory", "create", "Create inventory entries"},
      {"inventory.edit", "inventory", "edit", "Edit inventory entries"},
      {"inventory.delete", "inventory", "delete", "Delete inventory entries"},
      {"inventory.adjust", "inventory", "edit", "Adjust stock"},
      {"inventory.waste", "inventory", "edit", "Log waste"},
      {"inventory.transfer", "inventory", "edit", "Create transfers"},
      {"inventory.negative_override", "inventory", "override", "Allow negative stock"},
      {"purchases.view", "purchases", "view", "View purchases"},
      {"purchases.create", "purchases", "create", "Create purchase orders"},
      {"purchases.edit", "purchases", "edit", "Edit purchase orders"},
      {"purchases.delete", "purchases", "delete", "Delete purchase orders"},
      {"suppliers.view", "suppliers", "view", "View suppliers"},
      {"suppliers.create", "suppliers", "create", "Create suppliers"},
      {"suppliers.edit", "suppliers", "edit", "Edit suppliers"},
      {"suppliers.delete", "suppliers", "delete", "Delete suppliers"},
      {"customers.view", "customers", "view", "View customers"},
      {"customers.create", "customers", "create", "Create customers"},
      {"customers.edit", "customers", "edit", "Edit customers"},
      {"employees.view", "employees", "view", "View employees"},
      {"employees.create", "employees", "create", "Create employees"},
      {"employees.edit", "employees", "edit", "Edit employees"},
      {"employees.delete", "employees", "delete", "Delete employees"},
      {"kitchen.view", "kitchen", "view", "View kitchen display"},
      {"kitchen.edit", "kitchen", "edit", "Update kitchen tickets"},
      {"reservations.view", "reservations", "view", "View reservations"},
      {"reservations.create", "reservations", "create", "Create reservations"},
      {"reservations.edit", "reservations", "edit", "Edit reservations"},
      {"reservations.delete", "reservations", "delete", "Delete reservations"},
      {"delivery.view", "delivery", "view", "View delivery tasks"},
      {"delivery.create", "delivery", "create", "Create delivery assignments"},
      {"delivery.edit", "delivery", "edit", "Update delivery tasks"},
      {"reports.view", "reports", "view", "View reports"},
      {"settings.view", "settings", "view", "View settings"},
      {"settings.edit", "settings", "edit", "Edit settings"},
      {"roles.view", "roles", "view", "View roles"},
      {"roles.manage", "roles", "edit", "Manage roles and permissions"},
      {"payments.view", "payments", "view", "View payments"},
      {"payments.create", "payments", "create", "Create payments"},
      {"payments.refund", "payments", "refund", "Issue refunds"},
      {"payment.collect", "payments", "edit", "Collect payments"},
      {"discount.apply", "payments", "edit", "Apply discounts"},
      {"comp.apply", "payments", "edit", "Comp items"},
      {"order.void", "orders", "delete", "Void orders"},
      {"order.cancel", "orders", "delete", "Cancel orders"},
      {"order.reopen", "orders", "edit", "Reopen orders"},
      {"price.override", "products", "override", "Override prices"},
      {"invoice.post", "purchases", "approve", "Post supplier invoices"},
      {"invoice.amend", "purchases", "edit", "Amend supplier invoices"},
      {"purchase_return.approve", "purchases", "approve", "Approve purchase returns"},
      {"supplier_payment.create", "payments", "create", "Create supplier payments"},
      {"supplier_payment.approve", "payments", "approve", "Approve supplier payments"},
      {"allocation.edit", "payments", "edit", "Edit payment allocations"},
      {"account.writeoff", "purchases", "override", "Write off accounts"},
      {"audit.view", "audit", "view", "View audit log"},
      {"devices.view", "devices", "view", "View devices"},
      {"devices.edit", "devices", "edit", "Manage devices"},
      {"notifications.view", "notifications", "view", "View notifications"},
      {"ai.view", "ai", "view", "Use AI features"},
      {"approvals.view", "approvals", "view", "View approvals"},
      {"approvals.approve", "approvals", "approve", "Approve requests"},
      {"backup.manage", "settings", "edit", "Manage backups"},
      {"update.manage", "settings", "edit", "Manage updates"},
  };
  return permissions;
}

// Each value is one JSON text cut into adjacent raw literals, which the compiler joins with
// nothing between them. The comma that ends one piece is therefore the one that separates two
// members: in currency, the first piece ends after "half_up" with a comma and the next starts with
// "rounding_unit". Nothing here parses the text, so a lost comma or brace still compiles. A
// closing parenthesis directly followed by a double quote would end a raw literal early.
const std::vector<SeedSetting>& SeedSettings() {
  // The value of taxes is an array at the top level, while the others are objects. Some facts are
  // written twice and have to change together: the business name stands in both receipt_settings
  // and company_profile, and the words dine_in, takeaway and delivery link taxes with
  // dining_options. The quiet hours run from 22:00 to 07:00, across midnight, so a plain test of
  // start <= now < end would match no time at all.
  static const std::vector<SeedSetting> settings = {
      {"currency",
       R"({"code":"USD","symbol":"$","decimal_places":2,"symbol_position":"before","rounding_method":"half_up",)"
       R"("rounding_unit":"0.01"})"},
      {"taxes",
       R"([{"id":"tax-sales-01","name":"Sales Tax","rate":8.5,"type":"exclusive","status":"active",)"
       R"("effective_from":"2024-01-01","applies_to":["dine_in","takeaway","delivery"],"categories":["standard"]}])"},
      {"service_charge",
       R"({"enabled":true,"name":"Service Charge","rate":10.0,"amount":null,"applies_to":["dine_in"],)"
       R"("taxable":false,"effective_from":"2024-01-01"})"},
      {"dining_options",
       R"({"dine_in":true,"takeaway":true,"delivery":true,"default_order_mode":"dine_in","packaging_fee":0.50})"},
      {"pos_behavior",
       R"({"print_receipt_auto":false,"email_receipt":false,"reprint_last":true,"include_item_notes":true,)"
       R"("product_grid":"comfortable","show_images":true,"show_category_tabs":true,"auto_table_release":true,)"
       R"("min_order_per_table":0,"open_orders_per_table":1,"guest_count_required":false,)"
       R"("enable_table_transfers":true})"},
      {"payment_methods",
       R"({"methods":[{"code":"cash","name":"Cash","enabled":true,"type":"cash"},)"
       R"({"code":"card","name":"Card","enabled":true,"type":"card"},)"
       R"({"code":"wallet","name":"Mobile Wallet","enabled":true,"type":"wallet"},)"
       R"({"code":"house_account","name":"House Account","enabled":true,"type":"account"}],)"
       R"("accept_multiple":true,"require_payment_dine_in":true,"open_drawer_on_payment":true,"accept_tips":true})"},
      {"reservation_settings",
       R"({"default_duration_min":90,"buffer_min":15,"grace_min":15,"max_party_direct":12,)"
       R"("cancellation_policy":"free_until_2h","confirmation_window_h":24,"deposit_enabled":false,)"
       R"("deposit_amount":10.00,"deposit_pct":null,"capacity_limit_per_slot":40})"},
      {"kitchen_settings",
       R"({"sound_alerts":true,"auto_refresh_sec":10,"show_allergies":true,"show_priority":true,)"
       R"("station_views":["all","grill","fryer","salad","desserts","expediter"]})"},
      {"receipt_settings",
       R"({"header":"Halvorn Restaurant Co.","footer":"Thank you for dining with us!","receipt_width_mm":80})"},
      {"ai_config", R"({"provider":"mock","model":"local-mock","text_model":"mock-text","image_model":null,)"
                    R"("vision_model":null,"enabled":true,"timeout_ms":4000})"},
      {"notifications",
       R"({"quiet_hours":{"start":"22:00","end":"07:00"},"email_settings":{},"sms_settings":{},)"
       R"("alerts":{"daily_sales_summary":true,"low_stock":true,"inventory_expiry":true,"new_reservation":true,)"
       R"("large_order":true,"system_alerts":true}})"},
      {"inventory_settings",
       R"({"negative_stock_allowed":false,"count_variance_threshold":0.05,"default_location":""})"},
      {"supplier_settings", R"({"match_tolerance_qty_pct":0.05,"match_tolerance_price_pct":0.05})"},
      {"company_profile",
       R"({"name":"Halvorn Restaurant Co.","tagline":"Great food, great service","phone":"(555) 123-4567",)"
       R"("email":"info@example.com","address":"123 Main Street, Springfield","tax_id":"TAX-987654"})"},
  };
  return settings;
}

}  // namespace mirevo::db
