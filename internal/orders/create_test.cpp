// Opening an order over HTTP: numbering, pricing under the stored settings, line resolution, defaults,
// side effects on tables and customers, and every refusal leaving nothing behind.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "internal/orders/test_support.h"

namespace mirevo::orders {
namespace {

using testing::Answer;
using testing::IsError;
using testing::Keys;

// Opens orders with real HTTP requests against one database that the whole suite shares, and
// compares the answers with the rows stored behind them, read back by SQL. Accepted orders go
// through NewOrder, refusals through Post and IsError. Rows and order numbers carry over from one
// test to the next, so the refusal tests take a count, a sequence value or a table's state first
// and compare it afterwards instead of expecting fixed figures. Only the numbering test names
// exact numbers, which is why it has to run before anything else opens an order. Products, groups,
// tables and customers are made by the test that needs them, except one plain product made during
// suite setup.
class CreateOrder : public testing::OrdersSuite {
 protected:
  // Start comes first because Product already writes to the suite's database. The product is made
  // once and kept for every test.
  static void SetUpTestSuite() {
    Start("orders_create");
    ten_ = Product("10");
  }
  static void TearDownTestSuite() { Stop(); }

  // Counts the whole table, whichever test filled it, so the figure means something only as a
  // before and after pair. Scalar answers with text, hence the conversion.
  static int64_t Orders() { return std::stoll(Scalar("SELECT count(*) FROM orders")); }

  // Id of a product priced 10, without station or modifier groups, so a line for it needs no
  // choices. It is empty until SetUpTestSuite has run.
  static inline std::string ten_;
};

// First in the suite: the numbers of a fresh database.
TEST_F(CreateOrder, NumbersStartAt1100PerDiningOption) {
  // A dine-in order is refused without a table, so both dine-in orders here name one. They share
  // it, which also shows that an occupied table accepts a further order.
  std::string table = Table();
  EXPECT_EQ(NewOrder({{"dining_option", "dine_in"}, {"table_id", table}})["order_no"], "1100");
  EXPECT_EQ(NewOrder({{"dining_option", "takeaway"}})["order_no"], "TKW-1100");
  EXPECT_EQ(NewOrder({{"dining_option", "delivery"}})["order_no"], "DLV-1100");
  // The second takeaway is 1101 although dine-in and delivery orders were opened in between: each
  // dining option counts on its own. With one shared counter this order would have been the fourth
  // number.
  EXPECT_EQ(NewOrder({{"dining_option", "takeaway"}})["order_no"], "TKW-1101");
  EXPECT_EQ(NewOrder({{"dining_option", "dine_in"}, {"table_id", table}})["order_no"], "1101");
}

TEST_F(CreateOrder, PricesUnderTheStoredSettings) {
  struct Case {
    const char* name;
    const char* option;
    // Applied together for one case only. A key not listed keeps its seeded document, so a case
    // changes just the part of the calculation it is about.
    std::vector<std::pair<std::string, std::string>> settings;  // key, document ("" removes it)
    std::vector<Json> lines;
    // subtotal, service_charge, tax_total, packaging_fee, total
    std::array<const char*, 5> want;
  };
  // Chosen because its parts do not come out even. Three units are 9.99; 10% service is 0.999 and
  // becomes 1.00; 8.5% tax is 0.84915 and becomes 0.85. Each part is rounded before adding: 9.99 +
  // 1.00 + 0.85 = 11.84, whereas the unrounded parts would add up to 11.83815.
  std::string three33 = Product("3.33");
  const std::vector<Json> two_tens = {Line(ten_, 2)};
  // The seeded settings charge 10% service on dine-in, 8.5% tax, and 0.50 packaging on takeaway.
  // Tax is normally on the subtotal alone: 20 × 8.5% = 1.70. Taxable service joins the base: 22 ×
  // 8.5% = 1.87. In the case with a rate given as text, the service rate counts as zero but its
  // amount of 1.25 stays; of the three taxes the first has a text rate, the second an applies_to
  // that is no list, and only the third adds 5% of 20 = 1.00.
  std::vector<Case> cases = {
      {"seeded dine-in", "dine_in", {}, two_tens, {"20.0000", "2.0000", "1.7000", "0.0000", "23.7000"}},
      {"seeded takeaway", "takeaway", {}, two_tens, {"20.0000", "0.0000", "1.7000", "0.5000", "22.2000"}},
      {"seeded delivery", "delivery", {}, two_tens, {"20.0000", "0.0000", "1.7000", "0.0000", "21.7000"}},
      {"three at 3.33",
       "dine_in",
       {},
       {Line(three33, 3)},
       {"9.9900", "1.0000", "0.8500", "0.0000", "11.8400"}},
      {"no lines, takeaway", "takeaway", {}, {}, {"0.0000", "0.0000", "0.0000", "0.5000", "0.5000"}},
      {"taxable service",
       "dine_in",
       {{"service_charge",
         R"({"enabled":true,"rate":10,"amount":null,"applies_to":["dine_in"],"taxable":true})"}},
       two_tens,
       {"20.0000", "2.0000", "1.8700", "0.0000", "23.8700"}},
      {"three decimal places in the currency change nothing",
       "dine_in",
       {{"currency", R"({"code":"KWD","decimal_places":3,"rounding_unit":"0.001"})"}},
       {Line(three33, 3)},
       {"9.9900", "1.0000", "0.8500", "0.0000", "11.8400"}},
      {"no taxes key",
       "dine_in",
       {{"taxes", ""}},
       two_tens,
       {"20.0000", "2.0000", "0.0000", "0.0000", "22.0000"}},
      {"taxes not a list",
       "dine_in",
       {{"taxes", R"({"rate":8.5,"applies_to":["dine_in"]})"}},
       two_tens,
       {"20.0000", "2.0000", "0.0000", "0.0000", "22.0000"}},
      {"no service_charge key",
       "dine_in",
       {{"service_charge", ""}},
       two_tens,
       {"20.0000", "0.0000", "1.7000", "0.0000", "21.7000"}},
      {"no dining_options key",
       "takeaway",
       {{"dining_options", ""}},
       two_tens,
       {"20.0000", "0.0000", "1.7000", "0.0000", "21.7000"}},
      // A member of the wrong type counts as zero; the other members still count.
      {"a rate given as text",
       "dine_in",
       {{"service_charge", R"({"enabled":true,"rate":"10","amount":1.25,"applies_to":["dine_in"]})"},
        {"taxes", R"([{"rate":"8.5","applies_to":["dine_in"]},{"rate":5,"applies_to":"dine_in"},)"
                  R"({"rate":5,"type":"exclusive","applies_to":["all"]}])"}},
       two_tens,
       {"20.0000", "1.2500", "1.0000", "0.0000", "22.2500"}},
      {"a fee given as text",
       "takeaway",
       {{"dining_options", R"({"packaging_fee":"0.50"})"}},
       {},
       {"0.0000", "0.0000", "0.0000", "0.0000", "0.0000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The guards must outlive the request below, so they are held until the end of the iteration.
    // Later cases expect the seeded values again: the case without a service_charge key still
    // wants 1.70 tax, after two cases that changed taxes.
    std::vector<std::unique_ptr<SettingGuard>> guards;
    for (const auto& [key, doc] : c.settings) guards.push_back(std::make_unique<SettingGuard>(key, doc));
    // A case without lines sends an empty items list, not an absent one, and is still a valid
    // order: a takeaway then costs its packaging fee alone, 0.50.
    Json body = {{"dining_option", c.option}, {"items", c.lines}};
    // Each dine-in case gets a table of its own, as the option is refused without one.
    if (std::string(c.option) == "dine_in") body["table_id"] = Table();
    Json o = NewOrder(body);
    // Amounts are compared as text, so the four decimal places of the answer are checked along
    // with the value.
    EXPECT_EQ(o["subtotal"], c.want[0]);
    EXPECT_EQ(o["discount_total"], "0.0000");
    EXPECT_EQ(o["service_charge"], c.want[1]);
    EXPECT_EQ(o["tax_total"], c.want[2]);
    EXPECT_EQ(o["packaging_fee"], c.want[3]);
    // Stays zero in every case, including the one whose currency document has a rounding unit of
    // 0.001.
    EXPECT_EQ(o["rounding"], "0.0000");
    EXPECT_EQ(o["total"], c.want[4]);
  }
}

TEST_F(CreateOrder, SettingsBeyondTheColumnsAnswer422) {
  // The fee is a proper JSON number, so it is not treated as zero like a member of the wrong type;
  // it is simply too large to store. The request has to answer as a validation error and not as a
  // server error.
  SettingGuard huge("dining_options", R"({"packaging_fee":1e30})");
  // Taken after the setting is in place and before the request, so only the refused order could
  // change it.
  int64_t before = Orders();
  EXPECT_TRUE(IsError(Post("/orders", Json{{"dining_option", "takeaway"}}), 422, "validation",
                      "Invalid numeric value"));
  EXPECT_EQ(Orders(), before);
}

TEST_F(CreateOrder, ResolvesLinesAgainstTheCatalogue) {
  std::string station = Station("Grill");
  std::string burger = Product("12.5", station);
  // The arguments after the name are whether a choice is required, the fewest and most selections,
  // and the group's place among the product's groups. Size asks for exactly one choice, Extras for
  // none to three.
  std::string size = Group(burger, "Size", true, 1, 1, 0);
  std::string large = Option(size, "Large", "2");
  std::string extras = Group(burger, "Extras", false, 0, 3, 1);
  std::string cheese = Option(extras, "Cheese", "0.75");
  Json sized = {{"group_id", size}, {"option_id", large}};
  Json cheesed = {{"group_id", extras}, {"option_id", cheese}};
  // Belongs to no product. Its option costs 100, so if the pick were priced by mistake the
  // subtotal would be far off.
  std::string stray_group = Group("", "Stray", true, 1, 1);
  std::string stray = Option(stray_group, "Stray option", "100");

  Json o = NewOrder(
      {{"dining_option", "takeaway"},
       {"items",
        {{{"product_id", burger},
          {"quantity", 2},
          {"modifiers", {sized, cheesed, cheesed}},
          {"notes", "no onions"}},
         // Quantity 0, negative or absent prices one unit; a group the product lacks changes nothing.
         {{"product_id", ten_}, {"quantity", 0}},
         {{"product_id", ten_}, {"quantity", -3}},
         {{"product_id", ten_}, {"modifiers", {{{"group_id", stray_group}, {"option_id", stray}}}}}}}});
  ASSERT_EQ(o["items"].size(), 4u);
  Json b;
  // Looks the line up by product, so the test does not depend on the order in which the answer
  // lists its items. The other three lines all share another product.
  for (const Json& item : o["items"]) {
    if (item["product_id"] == burger) b = item;
  }
  EXPECT_EQ(b["name"], Scalar("SELECT name FROM products WHERE id = $1", burger));
  EXPECT_EQ(b["unit_price"], "16.0000");  // 12.50 + 2.00 + 0.75 twice
  EXPECT_EQ(b["quantity"], 2);
  EXPECT_EQ(b["line_total"], "32.0000");
  EXPECT_EQ(b["station_id"], station);
  EXPECT_EQ(b["notes"], "no onions");
  EXPECT_EQ(b["status"], "new");
  // The line keeps names and price differences, not ids, with one entry per pick: cheese chosen
  // twice appears twice. The differences are JSON numbers here, while the money columns of the
  // order are text.
  EXPECT_EQ(b["modifiers"], Json::parse(R"([{"group":"Size","option":"Large","price_delta":2},
      {"group":"Extras","option":"Cheese","price_delta":0.75},{"group":"Extras","option":"Cheese","price_delta":0.75}])"));
  // Quantity 0, negative or absent: one unit each, without options.
  EXPECT_EQ(
      Scalar("SELECT count(*) FROM order_items WHERE order_id = $1 AND product_id = $2 AND quantity = 1 "
             "AND modifiers = '[]'::jsonb AND notes IS NULL AND station_id IS NULL",
             o["id"].get<std::string>(), ten_),
      "3");
  EXPECT_EQ(o["subtotal"], "62.0000");  // 32 + 3 × 10
  EXPECT_EQ(o["total"], "67.7700");     // 62 + 5.27 tax + 0.50 packaging
}

TEST_F(CreateOrder, RefusesLinesThatDoNotResolve) {
  std::string dish = Product("8");
  // The groups get places 0, 1 and 2 because they are checked in that order and the first one that
  // fails gives the message. Changing a place changes which message a case with several missing
  // choices gets.
  std::string sauce = Group(dish, "Sauce", true, 1, 1, 0);
  std::string mild = Option(sauce, "Mild", "0");
  // A real option of the right group, so the only ground for refusing it is its stock.
  std::string hot = Option(sauce, "Hot", "0.5", /*out_of_stock=*/true);
  std::string side = Group(dish, "Side", false, 1, 2, 1);
  std::string fries = Option(side, "Fries", "1");
  // A maximum of 0 means no selection at all, not an unlimited number. The option added below is a
  // valid member, so picking it can fail only on the maximum.
  std::string none_allowed = Group(dish, "Nothing", false, 0, 0, 2);
  std::string nothing = Option(none_allowed, "Anything", "1");
  // Linked later at the same place as Side: the name breaks the tie, so this one is checked first.
  std::string side2 = Group(dish, "Another side", false, 1, 1, 1);
  std::string salad = Option(side2, "Salad", "0");
  auto pick = [](const std::string& g, const std::string& o) {
    return Json{{"group_id", g}, {"option_id", o}};
  };
  // One pick for each group that has a minimum. The group that takes none is left out, since its
  // minimum is 0. Cases that test something else use this set so that no group check fails first.
  Json ok = {pick(sauce, mild), pick(side, fries), pick(side2, salad)};

  struct Case {
    const char* name;
    Json line;
    const char* message;
  };
  // Each line breaks one rule and meets those checked before it. The case without any side leaves
  // two groups short, and the name order decides that Another side is reported. The case above the
  // maximum picks the same option twice: repeated picks count separately, so two exceed a maximum
  // of 1.
  std::vector<Case> cases = {
      {"no such product", {{"product_id", "6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab"}}, "Unknown product"},
      {"product id not a UUID", {{"product_id", "burger"}}, "Unknown product"},
      {"required group without a choice",
       {{"product_id", dish}, {"modifiers", {pick(side, fries), pick(side2, salad)}}},
       "Required selection: Sauce"},
      {"minimum of a group that is not required",
       {{"product_id", dish}, {"modifiers", {pick(sauce, mild)}}},
       "Select at least 1 for Another side"},
      {"above the maximum",
       {{"product_id", dish},
        {"modifiers", {pick(sauce, mild), pick(sauce, mild), pick(side, fries), pick(side2, salad)}}},
       "Too many selections for Sauce"},
      {"a group that takes none",
       {{"product_id", dish},
        {"modifiers",
         {pick(sauce, mild), pick(side, fries), pick(side2, salad), pick(none_allowed, nothing)}}},
       "Too many selections for Nothing"},
      {"an option of another group",
       {{"product_id", dish}, {"modifiers", {pick(sauce, fries), pick(side, fries), pick(side2, salad)}}},
       "Unknown option"},
      {"an option id that is not a UUID",
       {{"product_id", dish}, {"modifiers", {pick(sauce, "mild"), pick(side, fries), pick(side2, salad)}}},
       "Unknown option"},
      {"an option out of stock",
       {{"product_id", dish}, {"modifiers", {pick(sauce, hot), pick(side, fries), pick(side2, salad)}}},
       "Hot is out of stock"},
      {"a negative price override",
       {{"product_id", dish}, {"price_override", -1}, {"modifiers", ok}},
       "price_override must not be negative"},
  };
  int64_t before = Orders();
  // A PostgreSQL sequence does not go back when a transaction rolls back. An unchanged last_value
  // therefore shows that no number was drawn, which the count of orders alone could not.
  std::string seq = Scalar("SELECT last_value FROM seq_order_takeaway");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good line first: the failure of the second undoes everything.
    Json body = {{"dining_option", "takeaway"}, {"items", {Line(ten_), c.line}}};
    EXPECT_TRUE(IsError(Post("/orders", body), 422, "validation", c.message));
  }
  EXPECT_EQ(Orders(), before);
  EXPECT_EQ(Scalar("SELECT last_value FROM seq_order_takeaway"), seq);  // resolved before the number

  // Zero is an accepted override, only a negative one is refused. It replaces the product's price
  // of 8 but not the options: 0 + 0 for Mild + 1 for Fries + 0 for Salad = 1.00.
  Json o = NewOrder({{"dining_option", "takeaway"},
                     {"items", {{{"product_id", dish}, {"price_override", 0}, {"modifiers", ok}}}}});
  EXPECT_EQ(o["items"][0]["unit_price"], "1.0000");  // free, with the option deltas
}

// The catalogue is read for all lines at once, yet the lines are still judged in request order, each
// against its own product's groups, whatever case its ids are written in.
TEST_F(CreateOrder, LinesAreJudgedInTheirOrderAgainstTheirOwnProduct) {
  // Both products have a required group of their own, so a line judged against the other product's
  // groups would fail either for a missing choice or for an unknown option.
  std::string dish = Product("8");
  std::string sauce = Group(dish, "Dressing", true, 1, 1, 0);
  std::string mild = Option(sauce, "Mild", "0.5");
  std::string soup = Product("6");
  std::string bowl = Group(soup, "Bowl size", true, 1, 1, 0);
  std::string big = Option(bowl, "Big", "1");
  const Json unknown = {{"product_id", "6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab"}};
  const Json bare_dish = {{"product_id", dish}};
  // Soup's option picked for the dish: the dish's group lacks it.
  const Json crossed = {{"product_id", dish}, {"modifiers", {{{"group_id", sauce}, {"option_id", big}}}}};
  struct Case {
    const char* name;
    Json items;
    const char* message;
  };
  // The first two cases hold the same two bad lines in opposite order, and the message follows
  // whichever comes first. Reporting all unknown products ahead of the choices, easy to do when
  // the catalogue is read in one go, would break the first case.
  std::vector<Case> cases = {
      {"missing choice before an unknown product",
       {Line(ten_), bare_dish, unknown},
       "Required selection: Dressing"},
      {"unknown product before a missing choice", {unknown, bare_dish}, "Unknown product"},
      {"another product's option", {crossed}, "Unknown option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(IsError(Post("/orders", {{"dining_option", "takeaway"}, {"items", c.items}}), 422,
                        "validation", c.message));
  }

  auto upper = [](std::string id) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& ch : id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return id;
  };
  // The dish appears twice, once with its ids in capitals and once as stored. Both lines must find
  // the same product, group and option, although a plain text comparison would treat the ids as
  // different.
  Json o =
      NewOrder({{"dining_option", "takeaway"},
                {"items",
                 {{{"product_id", upper(dish)},
                   {"modifiers", {{{"group_id", upper(sauce)}, {"option_id", upper(mild)}}}}},
                  {{"product_id", soup}, {"modifiers", {{{"group_id", bowl}, {"option_id", big}}}}},
                  {{"product_id", dish}, {"modifiers", {{{"group_id", sauce}, {"option_id", mild}}}}}}}});
  ASSERT_EQ(o["items"].size(), 3u);
  // A multiset, because two lines have the same price: a set would merge them and hide a missing
  // line. It also leaves the order of the items open.
  std::multiset<std::string> prices;
  for (const Json& item : o["items"]) prices.insert(item["unit_price"].get<std::string>());
  EXPECT_EQ(prices, (std::multiset<std::string>{"8.5000", "8.5000", "7.0000"}));
  // 8.50 + 8.50 + 7.00, one unit per line since none gives a quantity.
  EXPECT_EQ(o["subtotal"], "24.0000");
}

TEST_F(CreateOrder, DefaultsAndTheirSideEffects) {
  std::string table = Table();
  std::string customer = Customer("Rana Aziz");
  // A takeaway order may name a table, and then occupies it just as a dine-in order does.
  Json o = NewOrder({{"dining_option", "takeaway"},
                     {"table_id", table},
                     {"customer_id", customer},
                     {"guest_count", 0},
                     {"items", {Line(ten_)}}});
  // The order is linked to the customer Rana Aziz, yet the name is the default: it comes from the
  // request alone and is not filled in from the customer's record.
  EXPECT_EQ(o["customer_name"], "Walk-in");
  // A count of 0 was sent; zero and negative counts are both stored as 1.
  EXPECT_EQ(o["guest_count"], 1);
  EXPECT_EQ(o["source"], "walk_in");
  EXPECT_EQ(o["status"], "open");
  EXPECT_EQ(o["payment_status"], "unpaid");
  // The server is the user who sent the request, here the suite's admin.
  EXPECT_EQ(o["server_name"], Scalar("SELECT display_name FROM users WHERE username = 'admin'"));
  EXPECT_EQ(o["table_id"], table);
  EXPECT_EQ(o["table_name"], Scalar("SELECT name FROM tables WHERE id = $1", table));
  EXPECT_EQ(TableStatus(table), "occupied/2");
  // Opening the order is what counts as the visit, before anything is paid.
  EXPECT_EQ(Scalar("SELECT total_visits || '/' || (last_visit_at IS NOT NULL) FROM customers WHERE id = $1",
                   customer),
            "1/true");

  // A second order on the occupied table leaves it as it is; the customer counts one more visit.
  Json again = NewOrder({{"dining_option", "delivery"},
                         {"table_id", table},
                         {"customer_id", customer},
                         {"customer_name", "Rana"},
                         {"guest_count", -4},
                         {"source", "phone"}});
  EXPECT_EQ(again["customer_name"], "Rana");
  EXPECT_EQ(again["guest_count"], 1);
  EXPECT_EQ(again["source"], "phone");
  EXPECT_EQ(TableStatus(table), "occupied/2");
  EXPECT_EQ(Scalar("SELECT total_visits FROM customers WHERE id = $1", customer), "2");

  // A name and a phone alone find or make no customer.
  std::string customers = Scalar("SELECT count(*) FROM customers");
  // The name and phone are kept on the order itself, with no customer linked.
  Json walk =
      NewOrder({{"dining_option", "takeaway"}, {"customer_name", "Omar"}, {"customer_phone", "555-0101"}});
  EXPECT_TRUE(walk["customer_id"].is_null());
  EXPECT_EQ(walk["customer_phone"], "555-0101");
  EXPECT_TRUE(walk["table_name"].is_null());
  EXPECT_EQ(Scalar("SELECT count(*) FROM customers"), customers);

  // What the creation wrote beside the order.
  std::string id = o["id"];
  // Compares the stored text exactly, including the spacing and member order that PostgreSQL gives
  // to jsonb. The event is found by the order's id, which is its aggregate id.
  EXPECT_EQ(Scalar("SELECT topic || ' ' || payload::text FROM outbox_events WHERE aggregate_id = $1", id),
            "order.created {\"order_id\": \"" + id + "\", \"order_no\": \"" +
                o["order_no"].get<std::string>() + "\"}");
  // The total is 10 + 0.85 tax + 0.50 packaging = 11.35, written as a JSON number. It stands
  // before order_no because jsonb sorts shorter keys first. There is no earlier state to record,
  // so before is NULL.
  EXPECT_EQ(
      Scalar(
          "SELECT action || ' ' || entity_type || ' ' || after::text || ' ' || (before IS NULL) || ' ' || "
          "(actor_id = (SELECT id FROM users WHERE username = 'admin')) FROM audit_log WHERE entity_id = $1",
          id),
      "order.created order {\"total\": 11.35, \"order_no\": \"" + o["order_no"].get<std::string>() +
          "\"} true true");
  ASSERT_EQ(o["events"].size(), 1u);
  EXPECT_EQ(o["events"][0]["event"], "created");
  EXPECT_EQ(o["events"][0]["payload"], Json({{"order_no", o["order_no"]}}));
  EXPECT_EQ(o["events"][0]["actor_name"], o["server_name"]);
}

TEST_F(CreateOrder, RefusalsLeaveNothingBehind) {
  std::string table = Table();
  struct Case {
    const char* name;
    Json body;
    long status;
    const char* code;
    // Null where only the status and the code are checked, as for bodies refused with 400 before
    // they are read as an order.
    const char* message;
  };
  // The cases fail at different depths: some on the request itself, others only when the database
  // refuses a value or a reference. The two tiny quantities are above zero, so they are not
  // replaced by one unit as 0 would be; they are refused because they round to nothing. The case
  // without a dining option is an explicit empty object because a null Json would throw at the
  // value call below.
  std::vector<Case> cases = {
      {"unknown dining option",
       {{"dining_option", "drive_in"}},
       422,
       "validation",
       "dining_option must be dine_in, takeaway or delivery"},
      {"no dining option", Json::object(), 422, "validation",
       "dining_option must be dine_in, takeaway or delivery"},
      {"dine-in without a table",
       {{"dining_option", "dine_in"}},
       422,
       "validation",
       "table_id is required for dine-in orders"},
      {"dine-in with an empty table",
       {{"dining_option", "dine_in"}, {"table_id", ""}},
       422,
       "validation",
       "table_id is required for dine-in orders"},
      {"dine-in with a null table",
       {{"dining_option", "dine_in"}, {"table_id", nullptr}},
       422,
       "validation",
       "table_id is required for dine-in orders"},
      {"a table id that is not a UUID",
       {{"dining_option", "dine_in"}, {"table_id", "T1"}},
       422,
       "validation",
       "Invalid value format"},
      {"a table that does not exist",
       {{"dining_option", "dine_in"}, {"table_id", "6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab"}},
       422,
       "validation",
       "Referenced record does not exist"},
      {"a customer that does not exist",
       {{"dining_option", "takeaway"}, {"customer_id", "6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab"}},
       422,
       "validation",
       "Referenced record does not exist"},
      {"a driver id that is not a UUID",
       {{"dining_option", "delivery"}, {"driver_id", "bob"}},
       422,
       "validation",
       "Invalid value format"},
      {"an unreadable pickup time",
       {{"dining_option", "takeaway"}, {"pickup_time", "soon"}},
       422,
       "validation",
       "Invalid numeric value"},
      {"an empty delivery time",
       {{"dining_option", "delivery"}, {"delivery_eta", ""}},
       422,
       "validation",
       "Invalid numeric value"},
      {"a quantity that rounds to 0.00",
       {{"dining_option", "takeaway"}, {"items", {Line(ten_, 0.004)}}},
       422,
       "validation",
       "Value is not allowed for this field"},
      {"a quantity that is 0 at four decimals",
       {{"dining_option", "takeaway"}, {"items", {Line(ten_, 0.00001)}}},
       422,
       "validation",
       "Value is not allowed for this field"},
      {"a quantity beyond the column",
       {{"dining_option", "takeaway"}, {"items", {Line(ten_, 1e9)}}},
       422,
       "validation",
       "Invalid numeric value"},
      {"a price beyond NUMERIC(18,4)",
       {{"dining_option", "takeaway"}, {"items", {{{"product_id", ten_}, {"price_override", 1e20}}}}},
       422,
       "validation",
       "Invalid numeric value"},
      {"an unknown member", {{"dining_option", "takeaway"}, {"colour", "red"}}, 400, "bad_request", nullptr},
      {"a guest count that is not a whole number",
       {{"dining_option", "takeaway"}, {"guest_count", 2.5}},
       400,
       "bad_request",
       nullptr},
  };
  // One snapshot for all cases, compared after the loop. A case that left something behind shows
  // there, without being named.
  int64_t before = Orders();
  std::string table_state = TableStatus(table);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json body = c.body;
    // A takeaway or delivery order would take the table as well, had it gone through.
    std::string option = body.value("dining_option", "");
    // Dine-in cases are left alone since their table, or the lack of it, is what they test. The
    // same goes for the unknown and the missing option.
    if ((option == "takeaway" || option == "delivery") && !body.contains("table_id"))
      body["table_id"] = table;
    Answer a = Post("/orders", body);
    if (c.message) {
      EXPECT_TRUE(IsError(a, c.status, c.code, c.message));
    } else {
      EXPECT_EQ(a.status, c.status) << a.raw;
      EXPECT_EQ(a.body["error"]["code"], c.code);
    }
  }
  EXPECT_EQ(Orders(), before);
  EXPECT_EQ(TableStatus(table), table_state);
  // Looks for lines whose order does not exist, which the count of orders would not reveal.
  EXPECT_EQ(Scalar("SELECT count(*) FROM order_items WHERE order_id NOT IN (SELECT id FROM orders)"), "0");
}

TEST_F(CreateOrder, PriceOverrideNeedsItsOwnRight) {
  // The role may open and view orders but has no right to set a price.
  h_->CreateRole("order_taker", {"orders.create", "orders.view"});
  testutil::Client taker = h_->SessionFor(h_->CreateUser("taker", "taker-pass-1", {"order_taker"}));
  int64_t before = Orders();
  std::string seq = Scalar("SELECT last_value FROM seq_order_takeaway");
  // Only the second line has an override. The whole order must be refused, not opened with the
  // good line or at the catalogue price.
  Json body = {{"dining_option", "takeaway"},
               {"items", {Line(ten_), {{"product_id", ten_}, {"price_override", 1}}}}};
  EXPECT_TRUE(IsError(products::testing::Parse(taker.Post("/api/v1/orders", body.dump())), 403, "forbidden",
                      "You do not have permission to perform this action"));
  EXPECT_EQ(Orders(), before);
  // The right is checked before an order number is drawn, so the refusal leaves no gap in the
  // numbering.
  EXPECT_EQ(Scalar("SELECT last_value FROM seq_order_takeaway"), seq);

  // Without an override the same user opens the order; with the right the override is taken.
  EXPECT_EQ(
      taker.Post("/api/v1/orders", Json({{"dining_option", "takeaway"}, {"items", {Line(ten_)}}}).dump())
          .status,
      201);
  // The same body again, now sent by the suite's own user, who has the right: 10 at the catalogue
  // price + 1 at the override = 11.
  Json priced = NewOrder(body);
  EXPECT_EQ(priced["items"].size(), 2u);
  EXPECT_EQ(priced["subtotal"], "11.0000");
}

TEST_F(CreateOrder, TheViewHasItsKeysInOrder) {
  Json o = NewOrder({{"dining_option", "takeaway"}, {"items", {Line(ten_, 2.5)}}, {"note", "ring the bell"}});
  // Compares names and order together, so adding, removing or moving a member of the view fails
  // here and the list has to be changed with it.
  EXPECT_EQ(Keys(o), (std::vector<std::string>{"id",
                                               "order_no",
                                               "dining_option",
                                               "status",
                                               "payment_status",
                                               "table_id",
                                               "table_name",
                                               "customer_id",
                                               "customer_name",
                                               "customer_phone",
                                               "guest_count",
                                               "server_id",
                                               "server_name",
                                               "source",
                                               "pickup_time",
                                               "delivery_address",
                                               "delivery_notes",
                                               "delivery_eta",
                                               "driver_id",
                                               "driver_name",
                                               "currency",
                                               "subtotal",
                                               "discount_total",
                                               "service_charge",
                                               "tax_total",
                                               "packaging_fee",
                                               "rounding",
                                               "total",
                                               "paid_amount",
                                               "note",
                                               "kitchen_note",
                                               "opened_at",
                                               "fired_at",
                                               "completed_at",
                                               "items",
                                               "events"}));
  EXPECT_EQ(o["currency"], "USD");
  EXPECT_EQ(o["paid_amount"], "0.0000");
  EXPECT_EQ(o["note"], "ring the bell");
  EXPECT_TRUE(o["kitchen_note"].is_null());
  // Quantities are JSON numbers and may be fractions, unlike the money values, which are text.
  EXPECT_EQ(o["items"][0]["quantity"], 2.5);
  EXPECT_EQ(
      Keys(o["items"][0]),
      (std::vector<std::string>{"id", "product_id", "name", "unit_price", "quantity", "modifiers", "notes",
                                "status", "station_id", "is_comp", "discount", "line_total", "fired_at"}));
  EXPECT_EQ(Keys(o["events"][0]),
            (std::vector<std::string>{"id", "event", "payload", "actor_name", "created_at"}));
  // The answer is the stored order read back.
  Answer got = Get("/orders/" + o["id"].get<std::string>());
  EXPECT_EQ(got.body["data"], o);

  // Sent without an items member at all. Lists with nothing in them are left out of the view
  // instead of being shown empty, but the created event is there from the start.
  Json empty = NewOrder({{"dining_option", "delivery"}});
  EXPECT_FALSE(empty.contains("items"));
  EXPECT_FALSE(empty.contains("payments"));
  EXPECT_FALSE(empty.contains("tickets"));
  EXPECT_TRUE(empty.contains("events"));
  EXPECT_EQ(empty["total"], "0.0000");
}

TEST_F(CreateOrder, AnOrderWithNoHistoryShowsNoLists) {
  // Inserted by SQL, past the endpoint, because an order opened over HTTP has its created event
  // from the beginning and could never show the case without any events.
  std::string id = Scalar(
      "INSERT INTO orders (branch_id, order_no, dining_option) VALUES ((SELECT id FROM branches LIMIT 1), "
      "'X-1', "
      "'takeaway') RETURNING id::text");
  Answer a = Get("/orders/" + id);
  ASSERT_EQ(a.status, 200) << a.raw;
  for (const char* key : {"items", "payments", "tickets", "events"})
    EXPECT_FALSE(a.body["data"].contains(key));
  // The column's default, as the insert gives no status; an order opened over HTTP starts as open.
  EXPECT_EQ(a.body["data"]["status"], "new");
  // A well-formed id that matches nothing is a 404. Below, 1100 has the form of an order number
  // and not of a UUID, so it is refused as a bad value: orders are looked up by id only.
  EXPECT_TRUE(
      IsError(Get("/orders/6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab"), 404, "not_found", "Resource not found"));
  EXPECT_TRUE(IsError(Get("/orders/1100"), 422, "validation", "Invalid value format"));
}

}  // namespace
}  // namespace mirevo::orders
