#include "internal/db/db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <iterator>
#include <set>
#include <thread>

#include "internal/apierr/apierr.h"
#include "internal/auth/password.h"
#include "internal/db/history.h"
#include "internal/db/scan.h"
#include "internal/db/seed.h"
#include "internal/testutil/capture.h"
#include "internal/testutil/clock.h"
#include "internal/testutil/testutil.h"

namespace mirevo::db {
namespace {

using namespace std::chrono_literals;

const char* kNames[] = {"0001_base.sql",
                        "0002_restaurant.sql",
                        "0003_orders.sql",
                        "0004_purchasing.sql",
                        "0005_ops.sql",
                        "0006_platform.sql",
                        "0007_runtime.sql",
                        "0008_reservation_exclusion.sql",
                        "0009_cleanup_settings_junk_keys.sql",
                        "0010_report_windows.sql",
                        "0011_pickup_board.sql",
                        "0012_product_money_not_negative.sql",
                        "0013_history_reads.sql",
                        "0014_sales_figures_and_tickets.sql",
                        "0015_line_order.sql",
                        "0016_history_counts.sql",
                        "0017_sales_figures_by_order.sql",
                        "0018_orders_ids_in_time_order.sql",
                        "0019_ledger_by_day.sql",
                        "0020_sales_figures_plans_kept.sql",
                        "0021_sales_figures_per_session.sql",
                        "0022_sales_figures_of_a_sale.sql"};

// The tables each file creates.
const std::vector<std::vector<std::string>> kTablesByFile = {
    {"companies", "branches", "roles", "permissions", "role_permissions", "users", "user_roles", "sessions",
     "approval_requests", "approval_consumptions", "audit_log", "idempotency_keys", "outbox_events",
     "settings"},
    {"floors", "sections", "tables", "layout_fixtures", "kitchen_stations", "categories", "products",
     "modifier_groups", "modifier_options", "product_modifier_groups", "suppliers", "ingredients",
     "inventory_locations", "inventory_balances", "inventory_batches", "stock_movements", "recipes",
     "recipe_items"},
    {"orders", "order_items", "payments", "refunds", "kitchen_tickets", "kitchen_ticket_items", "employees",
     "shifts"},
    {"purchase_orders", "purchase_order_items", "purchase_receipts", "purchase_receipt_items",
     "supplier_invoices", "supplier_invoice_lines", "supplier_invoice_amendments", "purchase_returns",
     "supplier_payments", "supplier_payment_allocations", "supplier_ledger_entries"},
    {"customers", "reservations", "waitlist_entries", "stock_transfers", "stock_transfer_items", "waste_logs",
     "stock_counts", "stock_count_items", "notifications", "devices", "printers", "ai_jobs",
     "report_snapshots", "update_releases"},
    {"delivery_assignments", "notification_rules", "cash_drawers", "printer_groups", "integrations",
     "ai_generation_assets", "backups"},
    {"order_events"},
    {},
    {},
    {},
    {},
    {},
    {},
    {"product_sales"},
    {},
    {"history_marks", "order_counts", "movement_counts"},
    {},
    {},
    {},
    {},
    {},
    {},
};

const std::vector<std::string> kIndexes = {"idx_sessions_user",       "idx_sessions_expiry",
                                           "idx_approvals_status",    "idx_audit_entity",
                                           "idx_audit_created",       "idx_outbox_unpublished",
                                           "idx_products_category",   "idx_products_pos",
                                           "idx_batches_fefo",        "idx_stock_mv_item",
                                           "idx_stock_mv_ref",        "idx_orders_status",
                                           "idx_orders_table",        "idx_orders_created",
                                           "idx_order_items_order",   "idx_payments_order",
                                           "idx_payments_created",    "idx_tickets_station",
                                           "idx_po_supplier",         "idx_po_items",
                                           "idx_sinv_supplier",       "idx_sinv_due",
                                           "idx_ap_ledger",           "idx_customers_phone",
                                           "idx_reservations_time",   "idx_reservations_table",
                                           "idx_waitlist_active",     "idx_notifications_user",
                                           "idx_delivery_active",     "idx_order_events",
                                           "idx_orders_created_at",   "idx_stock_mv_created",
                                           "idx_orders_open_channel", "idx_orders_pickup_board",
                                           "idx_tickets_open",        "idx_tickets_completed",
                                           "idx_orders_no_trgm",      "idx_orders_customer_trgm",
                                           "idx_product_sales",       "idx_tickets_order",
                                           "idx_tickets_created",     "idx_refunds_order",
                                           "idx_orders_customer",     "idx_shifts_open",
                                           "idx_shifts_started"};

struct Sequence {
  std::string name;
  int64_t start;
};
const std::vector<Sequence> kSequences = {
    {"seq_order_dinein", 1100}, {"seq_order_takeaway", 1100}, {"seq_order_delivery", 1100}, {"seq_po", 100},
    {"seq_transfer", 100},      {"seq_invoice", 200},         {"seq_receipt", 200}};

struct Constraint {
  std::string table, name;
  char type;  // pg_constraint.contype
};
const std::vector<Constraint> kConstraints = {
    {"payments", "fk_payments_shift", 'f'},    {"orders", "fk_orders_customer", 'f'},
    {"orders", "chk_orders_paid", 'c'},        {"supplier_invoices", "chk_sinv_paid", 'c'},
    {"reservations", "chk_res_duration", 'c'}, {"reservations", "resv_no_overlap", 'x'}};

std::vector<base::EmbeddedFile> FirstFiles(size_t n) {
  const auto& all = MigrationFiles();
  return std::vector<base::EmbeddedFile>(all.begin(), all.begin() + static_cast<long>(n));
}

std::set<std::string> Tables(DB& db) {
  std::set<std::string> out;
  for (Row r : db.Exec(base::Context(),
                       "SELECT table_name FROM information_schema.tables WHERE table_schema='public' "
                       "AND table_type='BASE TABLE' AND table_name <> 'schema_migrations'")) {
    out.insert(r.Text(0));
  }
  return out;
}

class DBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = std::make_unique<testutil::TempDatabase>("db");
    db_ = DB::Connect(ctx_, tmp_->URL());
  }
  void TearDown() override {
    db_->Close();
    db_.reset();
    tmp_.reset();
  }
  int64_t Count(const std::string& sql) { return db_->QueryRow(ctx_, sql).Int(0); }

  base::Context ctx_;
  std::unique_ptr<testutil::TempDatabase> tmp_;
  std::unique_ptr<DB> db_;
};

TEST_F(DBTest, CarriedMigrations) {
  const auto& files = MigrationFiles();
  ASSERT_EQ(files.size(), std::size(kNames));
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].name, kNames[i]);
    EXPECT_FALSE(files[i].data.empty());
  }
}

TEST_F(DBTest, FreshDatabaseMigratesOnceToTheLast) {
  std::vector<std::string> applied = db_->Migrate(ctx_);
  EXPECT_EQ(applied, std::vector<std::string>(std::begin(kNames), std::end(kNames)));
  const int last = static_cast<int>(std::size(kNames));
  EXPECT_EQ(db_->CurrentVersion(ctx_), last);
  Result rows = db_->Exec(ctx_, "SELECT version, name FROM schema_migrations ORDER BY version");
  ASSERT_EQ(rows.Rows(), last);
  for (int i = 0; i < last; ++i) {
    EXPECT_EQ(rows[i].Int(0), i + 1);
    EXPECT_EQ(rows[i].Text(1), kNames[i]);
  }
  EXPECT_TRUE(db_->Migrate(ctx_).empty());
}

TEST_F(DBTest, EachFileCreatesItsTables) {
  EXPECT_TRUE(db_->Migrate(ctx_, {}).empty());
  EXPECT_EQ(db_->CurrentVersion(ctx_), 0) << "empty schema_migrations reads as version 0";
  std::set<std::string> want;
  for (size_t n = 1; n <= std::size(kNames); ++n) {
    SCOPED_TRACE(kNames[n - 1]);
    for (const auto& t : kTablesByFile[n - 1]) want.insert(t);
    std::vector<std::string> applied = db_->Migrate(ctx_, FirstFiles(n));
    ASSERT_EQ(applied, std::vector<std::string>{kNames[n - 1]});
    EXPECT_EQ(Tables(*db_), want);
  }
  EXPECT_EQ(want.size(), 77u);

  for (const auto& idx : kIndexes) {
    EXPECT_EQ(Count("SELECT count(*) FROM pg_indexes WHERE schemaname='public' AND indexname='" + idx + "'"),
              1)
        << idx;
  }
  for (const auto& seq : kSequences) {
    Row r = db_->QueryRow(ctx_, "SELECT start_value FROM pg_sequences WHERE sequencename=$1", seq.name);
    EXPECT_EQ(r.Int(0), seq.start) << seq.name;
  }
  for (const auto& c : kConstraints) {
    Row r = db_->QueryRow(
        ctx_, "SELECT contype::text FROM pg_constraint WHERE conname=$1 AND conrelid=$2::regclass", c.name,
        c.table);
    EXPECT_EQ(r.Text(0), std::string(1, c.type)) << c.name;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM information_schema.columns WHERE table_name='printers' AND "
                  "column_name='group_id'"),
            1);
  EXPECT_EQ(Count("SELECT count(*) FROM pg_extension WHERE extname='btree_gist'"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM pg_extension WHERE extname='pg_trgm'"), 1);
}

TEST_F(DBTest, ResumesFromARecordedVersion) {
  db_->Migrate(ctx_, FirstFiles(6));
  EXPECT_EQ(db_->CurrentVersion(ctx_), 6);
  EXPECT_EQ(db_->Migrate(ctx_), std::vector<std::string>(std::begin(kNames) + 6, std::end(kNames)));
}

// A database that ran the file first numbered 21, which another then replaced, runs the one that
// replaced it and the files after it, once.
TEST_F(DBTest, RunsTheFileThatReplacedOneItRan) {
  db_->Migrate(ctx_, FirstFiles(20));
  db_->Exec(
      ctx_,
      "INSERT INTO schema_migrations(version,name) VALUES(21,'0021_sales_figures_of_lines_in_bulk.sql')");
  EXPECT_EQ(db_->Migrate(ctx_), std::vector<std::string>(std::begin(kNames) + 20, std::end(kNames)));
  EXPECT_EQ(Count("SELECT count(*) FROM information_schema.columns WHERE table_name = 'product_sales' "
                  "AND column_name = 'slot'"),
            1);
  EXPECT_EQ(db_->QueryRow(ctx_, "SELECT name FROM schema_migrations WHERE version = 21").Text(0), kNames[20]);
  EXPECT_TRUE(db_->Migrate(ctx_).empty());
}

// The products' sales figures start from the orders already there when they began to be kept.
TEST_F(DBTest, SalesFiguresStartFromTheHistory) {
  db_->Migrate(ctx_, FirstFiles(13));
  db_->Exec(ctx_, R"sql(
WITH c AS (INSERT INTO companies (name) VALUES ('c') RETURNING id),
     b AS (INSERT INTO branches (company_id, name) SELECT id, 'b' FROM c RETURNING id),
     p AS (INSERT INTO products (branch_id, name, price)
           SELECT b.id, n, 1 FROM b, unnest('{Tea,Soup,Pie}'::text[]) n RETURNING id, name),
     o AS (INSERT INTO orders (branch_id, order_no, dining_option, status)
           SELECT b.id, s, 'takeaway', s FROM b, unnest('{paid,ready,completed,open,cancelled,refunded}'::text[]) s
           RETURNING id, status)
INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, line_total)
SELECT o.id, p.id, p.name, 1, q, q * 2.5 FROM o, p, (VALUES (1.5), (2)) v(q) WHERE p.name <> 'Pie'
)sql");
  db_->Migrate(ctx_);
  std::map<std::string, std::string> figures;
  for (Row r :
       db_->Exec(ctx_,
                 "SELECT p.name, count(s.*) || ' ' || sum(s.quantity) || ' ' || sum(s.line_total) || "
                 "' ' || sum(s.lines) FROM products p LEFT JOIN product_sales s ON s.product_id = p.id "
                 "GROUP BY p.name")) {
    figures[r.Text(0)] = r.Text(1);
  }
  // Three orders count, each with two lines of every product but the pie, which was never ordered.
  EXPECT_EQ(figures, (std::map<std::string, std::string>{
                         {"Pie", ""}, {"Soup", "1 10.50 26.2500 6"}, {"Tea", "1 10.50 26.2500 6"}}));
}

// The orders' and movements' counts, kept for the rows before a mark, stay exact through writes to rows
// on either side of it, moves of the mark, a mover and a writer at once, and an emptied table.
TEST_F(DBTest, HistoryCountsStayExact) {
  db_->Migrate(ctx_);
  auto script = [&](const std::string& sql) { db_->Tx(ctx_, [&](Tx& tx) { tx.ExecScript(sql); }); };
  script(R"sql(
WITH c AS (INSERT INTO companies (name) VALUES ('c') RETURNING id)
INSERT INTO branches (company_id, name) SELECT id, 'b' FROM c;
INSERT INTO inventory_locations (branch_id, name) SELECT id, 'Store' FROM branches;
INSERT INTO ingredients (branch_id, name, unit) SELECT b.id, n, 'kg' FROM branches b, unnest('{Salt,Rice}'::text[]) n;
-- Ten days old (counted), twenty hours old and new (since the mark).
INSERT INTO orders (branch_id, order_no, dining_option, status, created_at)
SELECT b.id, 'O-' || n, (ARRAY['dine_in', 'takeaway'])[1 + n % 2], (ARRAY['completed', 'paid', 'open'])[1 + n % 3],
       now() - CASE WHEN n <= 12 THEN interval '10 days' WHEN n <= 16 THEN interval '20 hours' ELSE interval '0' END
  FROM branches b, generate_series(1, 20) n;
INSERT INTO stock_movements (branch_id, ingredient_id, location_id, kind, quantity, created_at)
SELECT i.branch_id, i.id, l.id, 'issue', -1, now() - (n % 3) * interval '5 days'
  FROM ingredients i, inventory_locations l, generate_series(1, 9) n;
)sql");
  const std::string ingredient =
      db_->QueryRow(ctx_, "SELECT id::text FROM ingredients WHERE name = 'Rice'").Text(0);
  struct Case {
    const History* history;
    std::string clause, value;
  };
  const std::vector<Case> cases = {
      {&kOrderHistory, "", ""},
      {&kOrderHistory, "o.status = $?", "completed"},
      {&kOrderHistory, "o.status = $?", "refunded"},
      {&kOrderHistory, "o.dining_option = $?", "takeaway"},
      {&kMovementHistory, "", ""},
      {&kMovementHistory, "m.ingredient_id = $?::uuid", ingredient},
  };
  auto expect_exact = [&](const std::string& when) {
    SCOPED_TRACE(when);
    for (const Case& c : cases) {
      Where where;
      where.And(std::string(c.history->alias) + ".branch_id = (SELECT id FROM branches LIMIT 1)");
      if (!c.clause.empty()) where.And(c.clause, c.value);
      int64_t want =
          db_->QueryRowParams(ctx_, CountAllSql(c.history->table, c.history->alias, where), where.Params())
              .Int(0);
      EXPECT_EQ(CountHistory(ctx_, *db_, *c.history, where), want) << c.history->table << " " << c.value;
    }
  };
  expect_exact("rows written on both sides of the mark");
  EXPECT_EQ(Count("SELECT sum(n) FROM order_counts"), 12) << "the orders ten days old are kept counted";

  script(R"sql(
UPDATE orders SET status = 'refunded' WHERE order_no IN ('O-3', 'O-18');
UPDATE orders SET dining_option = 'delivery' WHERE order_no IN ('O-4', 'O-14');
UPDATE orders SET created_at = now() WHERE order_no = 'O-5';
UPDATE orders SET created_at = now() - interval '9 days' WHERE order_no = 'O-19';
DELETE FROM orders WHERE order_no IN ('O-6', 'O-20');
DELETE FROM stock_movements WHERE id IN (SELECT min(id) FROM stock_movements GROUP BY created_at);
)sql");
  expect_exact("rows changed, moved across the mark and deleted");

  // A bulk write of old rows piles up rows of differences, which a read sums up again.
  script(R"sql(
INSERT INTO orders (branch_id, order_no, dining_option, status, created_at)
SELECT b.id, 'BULK-' || n, 'takeaway', 'completed', now() - interval '5 days' FROM branches b, generate_series(1, 3000) n;
)sql");
  EXPECT_GT(Count("SELECT count(*) FROM order_counts"), 3000);
  expect_exact("a bulk write of old rows");
  EXPECT_LT(Count("SELECT count(*) FROM order_counts"), 10);
  expect_exact("its differences summed up");

  // A mark that fell behind (here with nothing before it) is moved on by the next count.
  const std::string forget =
      "DELETE FROM order_counts; DELETE FROM movement_counts; "
      "UPDATE history_marks SET counted_before = now() - interval '30 days'";
  script(forget);
  expect_exact("a mark moved on by the read");
  EXPECT_EQ(Count("SELECT count(*) FROM history_marks WHERE counted_before > now() - interval '2 days'"), 2);
  EXPECT_GT(Count("SELECT sum(n) FROM movement_counts"), 0);

  // A writer holding a row the mover is to pass makes it wait, and a writer that waited on the mover
  // judges by the new mark.
  for (bool writer_first : {true, false}) {
    SCOPED_TRACE(writer_first ? "writer first" : "mover first");
    script(forget);
    std::string order_no = writer_first ? "O-1" : "O-2";
    std::promise<void> first_holds, release;
    std::shared_future<void> released = release.get_future().share();
    auto hold = [&](const std::string& statement) {
      db_->Tx(ctx_, [&](Tx& tx) {
        tx.Exec(statement);
        first_holds.set_value();
        released.wait();
      });
    };
    const std::string write = "UPDATE orders SET status = 'cancelled' WHERE order_no = '" + order_no + "'";
    const std::string move = "SELECT advance_history_counts(now() - interval '1 day')";
    std::thread first(hold, writer_first ? write : move);
    first_holds.get_future().wait();
    auto second = std::async(std::launch::async, [&] { db_->Exec(ctx_, writer_first ? move : write); });
    EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout) << "the second did not wait";
    release.set_value();
    first.join();
    second.get();
    expect_exact("after both");
  }

  script("TRUNCATE orders CASCADE; TRUNCATE stock_movements CASCADE");
  expect_exact("emptied");
}

// New orders' ids start with their time (a version 7 layout), so that they sort as they were made.
TEST_F(DBTest, OrderIdsFollowTheirTime) {
  db_->Migrate(ctx_);
  EXPECT_EQ(
      db_->QueryRow(ctx_,
                    "SELECT uuid_at('2020-01-01 00:00:00+00', '00000000-0000-0000-0000-000000000000')::text")
          .Text(0),
      "016f5e66-e800-7000-8000-000000000000");
  db_->Exec(ctx_,
            "WITH c AS (INSERT INTO companies (name) VALUES ('c') RETURNING id) "
            "INSERT INTO branches (company_id, name) SELECT id, 'b' FROM c");
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(db_->QueryRow(ctx_,
                                "INSERT INTO orders (branch_id, order_no, dining_option) "
                                "SELECT id, $1, 'takeaway' FROM branches RETURNING id::text",
                                "T-" + std::to_string(i))
                      .Text(0));
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << ids[0] << " " << ids[1] << " " << ids[2];
  for (const std::string& id : ids) EXPECT_EQ(id.substr(14, 1), "7") << id;
  // The first twelve digits are the order's time in milliseconds.
  EXPECT_EQ(
      Count("SELECT count(*) FROM orders WHERE abs(('x' || lpad(replace(left(id::text, 13), '-', ''), 16, "
            "'0'))::bit(64)::bigint - floor(extract(epoch FROM created_at) * 1000)) < 1000"),
      3);
}

TEST_F(DBTest, FailingScriptLeavesNothingOfItsFile) {
  std::string bad_sql = "CREATE TABLE junk_a (x int); INSERT INTO junk_a VALUES (1); SELECT no_such_column;";
  std::vector<base::EmbeddedFile> files = {{"0001_ok.sql", "CREATE TABLE ok_a (x int);"},
                                           {"0002_bad.sql", bad_sql}};
  try {
    db_->Migrate(ctx_, files);
    FAIL() << "migration succeeded";
  } catch (const base::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("migration 0002_bad.sql: ", 0), 0u) << e.what();
    EXPECT_TRUE(base::FindInChain<PgError>(std::current_exception()));
  }
  EXPECT_EQ(Count("SELECT count(*) FROM schema_migrations"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM pg_class WHERE relname='junk_a'"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM pg_class WHERE relname='ok_a'"), 1);
}

TEST_F(DBTest, NamesNumbersAndStrayEntries) {
  std::vector<base::EmbeddedFile> files = {
      {"0002_second.sql", "CREATE TABLE dup_b (x int);"},
      {"0002_first.sql", "CREATE TABLE dup_a (x int);"},
      {"notes.txt", "not sql"},
      {"sub/0003_nested.sql", "CREATE TABLE nested (x int);"},
      {"0004_later.sql", "CREATE TABLE later (x int);"},
      {"readme.sql", "SELECT 1;"},
  };
  try {
    db_->Migrate(ctx_, files);
    FAIL() << "bad name accepted";
  } catch (const base::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("bad migration name \"readme.sql\": ", 0), 0u) << e.what();
  }
  // Two files of one number: the first by name applies, the second counts as recorded.
  EXPECT_EQ(Count("SELECT count(*) FROM pg_class WHERE relname='dup_a'"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM pg_class WHERE relname='dup_b'"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM pg_class WHERE relname='nested'"), 0);
  // Files before the bad name were applied.
  EXPECT_EQ(Count("SELECT count(*) FROM pg_class WHERE relname='later'"), 1);
  EXPECT_EQ(db_->QueryRow(ctx_, "SELECT name FROM schema_migrations WHERE version=2").Text(0),
            "0002_first.sql");
}

TEST_F(DBTest, TxCommitsOrRollsBackAndPassesErrorsThrough) {
  db_->Exec(ctx_, "CREATE TABLE t (x int)");
  int got = db_->Tx(ctx_, [](Tx& tx) {
    tx.Exec("INSERT INTO t VALUES ($1)", 1);
    return 7;
  });
  EXPECT_EQ(got, 7);
  struct Refused {};
  EXPECT_THROW(db_->Tx(ctx_,
                       [](Tx& tx) {
                         tx.Exec("INSERT INTO t VALUES ($1)", 2);
                         throw Refused{};
                       }),
               Refused);
  EXPECT_THROW(db_->Tx(ctx_, [](Tx& tx) { tx.Exec("INSERT INTO t VALUES ('x')"); }), PgError);
  EXPECT_EQ(Count("SELECT count(*) FROM t"), 1);
  // A transaction whose context ran out is rolled back, and the connection comes back clean.
  auto short_ctx = base::WithTimeout(ctx_, 150ms);
  EXPECT_THROW(db_->Tx(short_ctx,
                       [](Tx& tx) {
                         tx.Exec("INSERT INTO t VALUES (3)");
                         tx.Exec("SELECT pg_sleep(10)");
                       }),
               base::ContextError);
  EXPECT_EQ(Count("SELECT count(*) FROM t"), 1);
}

// The BEGIN goes with the transaction's first statement, whichever way that one is sent: a setting made
// local by the first is still there for the second, and a rollback undoes the first. A transaction that
// ran nothing leaves nothing open.
TEST_F(DBTest, ATransactionBeginsWithItsFirstStatementHoweverItIsSent) {
  db_->Exec(ctx_, "CREATE TABLE t (x int)");
  const std::string first =
      "WITH w AS (INSERT INTO t VALUES (1)) SELECT set_config('mrv.first', 'yes', true) AS got";
  const std::vector<std::pair<std::string, std::function<void(Tx&)>>> kinds = {
      {"prepared", [&](Tx& tx) { tx.Exec(first); }},
      {"planned for its values", [&](Tx& tx) { tx.Connection().ExecParamsCustomPlan(tx.Ctx(), first, {}); }},
      {"script", [&](Tx& tx) { tx.ExecScript(first); }},
      {"pipeline",
       [&](Tx& tx) {
         tx.Pipeline({Stmt(first), Stmt("SELECT 1")});
       }},
      {"each on its own", [&](Tx& tx) { tx.Connection().Each(tx.Ctx(), {Stmt(first)}, RowsPlan::kKept); }},
      {"row by row",
       [&](Tx& tx) {
         tx.Connection().StartRows(tx.Ctx(), first, {});
         while (!tx.Connection().NextRow(tx.Ctx()).Empty()) {
         }
       }},
  };
  struct Refused {};
  for (const auto& [name, run] : kinds) {
    SCOPED_TRACE(name);
    std::string seen;
    EXPECT_THROW(db_->Tx(ctx_,
                         [&](Tx& tx) {
                           run(tx);
                           seen = tx.QueryRow("SELECT current_setting('mrv.first', true)").Text(0);
                           throw Refused{};
                         }),
                 Refused);
    EXPECT_EQ(seen, "yes");
    EXPECT_EQ(Count("SELECT count(*) FROM t"), 0);
  }
  Lease lease = db_->Pool().Acquire(ctx_);
  lease->BeginTx();
  EXPECT_TRUE(lease->InTransaction());
  lease->CommitTx(ctx_);
  EXPECT_FALSE(lease->InTransaction());
  EXPECT_EQ(lease
                ->QueryRow(ctx_,
                           "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                           "AND state LIKE 'idle in transaction%'")
                .Int(0),
            0);
}

TEST(Connect, Failures) {
  auto err = [](const std::string& url) -> std::string {
    try {
      DB::Connect(base::Context(), url)->Close();
    } catch (const base::Error& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(err("postgres://u@h/db?nonsense_key=1").rfind("parse database url: ", 0), 0u);
  // The client quotes the URL in its complaints: the password must not come along.
  for (const char* bad :
       {"postgre://mrv:SuperSecret@127.0.0.1:5432/db", "postgres://mrv:Sup%zzSecret@h/db"}) {
    std::string e = err(bad);
    EXPECT_EQ(e.rfind("parse database url: ", 0), 0u) << e;
    EXPECT_EQ(e.find("Secret"), std::string::npos) << e;
  }
  auto start = base::Clock::now();
  // Packets to this address go nowhere: the 5-second ping limit ends the wait.
  EXPECT_EQ(err("postgres://u:p@10.255.255.1:5432/db?sslmode=disable").rfind("ping: ", 0), 0u);
  EXPECT_LT(base::Clock::now() - start, 30s);  // far short of the system's connect timeout (minutes)
  EXPECT_EQ(err("postgres://u:p@127.0.0.1:1/db?sslmode=disable").rfind("ping: ", 0), 0u);
}

TEST(Pool, LimitsOverTheURLAndMinimumKeptOpen) {
  testutil::TempDatabase tmp("pool");
  std::string url = tmp.URL() + "&pool_max_conns=50&pool_min_conns=0";
  EXPECT_EQ(StripPoolKeys(url), tmp.URL());
  auto db = DB::Connect(base::Context(), url);
  EXPECT_EQ(db->Pool().Options().max_conns, 20);

  // The minimum of two is restored in the background.
  EXPECT_TRUE(testutil::Eventually([&] { return db->Pool().GetStats().total >= 2; }))
      << db->Pool().GetStats().total;

  std::vector<Lease> held;
  for (int i = 0; i < 20; ++i) held.push_back(db->Pool().Acquire(base::Context()));
  EXPECT_EQ(db->Pool().GetStats().total, 20);
  // The 21st waits, and gives up with its context.
  EXPECT_THROW(db->Pool().Acquire(base::WithTimeout(base::Context(), 200ms)), base::ContextError);
  auto waiter = std::async(std::launch::async,
                           [&] { return db->Pool().Acquire(base::WithTimeout(base::Context(), 5s)); });
  // The pool tells no one who waits; this gives the waiter the time to start waiting.
  std::this_thread::sleep_for(50ms);
  held.pop_back();
  Lease got = waiter.get();
  EXPECT_EQ(got->QueryRow(base::Context(), "SELECT 1").Int(0), 1);
  held.clear();
  db->Close();
}

// A request's statements share one pooled connection; transactions run on it too, a read on the pool
// inside a transaction's body gets a connection of its own, and the connection goes back at the end.
TEST(Pool, OneConnectionPerRequest) {
  testutil::TempDatabase tmp("pool_request");
  auto db = DB::Connect(base::Context(), tmp.URL() + "&pool_min_conns=0");
  auto pid = [&](const base::Context& ctx) { return db->QueryRow(ctx, "SELECT pg_backend_pid()").Int(0); };
  int idle_before = db->Pool().GetStats().idle;
  {
    RequestScope scope(*db, base::Context());
    const base::Context& ctx = scope.Ctx();
    int64_t first = pid(ctx);
    EXPECT_EQ(pid(ctx), first);
    int64_t in_tx = 0, beside_tx = 0;
    db->Tx(ctx, [&](Tx& tx) {
      in_tx = tx.QueryRow("SELECT pg_backend_pid()").Int(0);
      beside_tx = pid(ctx);  // not inside the transaction
    });
    EXPECT_EQ(in_tx, first);
    EXPECT_NE(beside_tx, first);
    EXPECT_EQ(pid(ctx), first);
    // A failed statement costs only itself; a broken connection is replaced by the next statement.
    EXPECT_THROW(db->Exec(ctx, "SELECT 1/0"), PgError);
    EXPECT_EQ(pid(ctx), first);
    auto killer = db::Conn::Open(base::Context(), tmp.URL());
    killer->Exec(base::Context(), "SELECT pg_terminate_backend($1::int)", std::to_string(first));
    EXPECT_THROW(pid(ctx), base::Error);
    int64_t second = pid(ctx);
    EXPECT_NE(second, first);
    // Held for the request: no other request gets it meanwhile.
    EXPECT_NE(pid(base::Context()), second);
  }
  // Given back when the request ends, and a scope that ran no statement took none.
  EXPECT_GE(db->Pool().GetStats().idle, idle_before + 1);
  int total = db->Pool().GetStats().total;
  { RequestScope unused(*db, base::Context()); }
  EXPECT_EQ(db->Pool().GetStats().total, total);

  // The deadline still cancels a statement on the request's connection.
  {
    RequestScope scope(*db, base::WithTimeout(base::Context(), 300ms));
    EXPECT_THROW(db->Exec(scope.Ctx(), "SELECT pg_sleep(5)"), base::ContextError);
  }
  EXPECT_EQ(db->QueryRow(base::Context(), "SELECT 1").Int(0), 1);
  db->Close();
}

// A cursor reads its rows in batches, in order, with its parameters; a full last batch is followed by
// an empty one. The request's connection carries it and stays taken past the request's end until the
// cursor goes; one given up part way ends its transaction, and the connection serves again.
TEST(Cursor, RowsOnTheRequestsConnection) {
  testutil::TempDatabase tmp("cursor");
  auto db = DB::Connect(base::Context(), tmp.URL(), PoolOptions{.max_conns = 2, .min_conns = 0});
  for (int upto : {1234, 3, 1, 0}) {
    SCOPED_TRACE(std::to_string(upto) + " rows");
    Cursor cursor(*db, base::Context(),
                  "SELECT i, 'row ' || i AS name FROM generate_series(1, $1::int) AS i ORDER BY i",
                  {std::to_string(upto)});
    int next = 1;
    while (true) {
      Result rows = cursor.Next();
      if (rows.Empty()) break;
      for (const Row& row : rows) {
        EXPECT_EQ(row.Int("i"), next);
        EXPECT_EQ(row.Text("name"), "row " + std::to_string(next));
        ++next;
      }
    }
    EXPECT_EQ(next, upto + 1);
    EXPECT_TRUE(cursor.Next().Empty());  // and stays at the end
  }
  // A failure part way is thrown, and the connection is back to work after it.
  {
    Cursor failing(*db, base::Context(), "SELECT 10 / (3 - i) FROM generate_series(1, 5) AS i", {});
    EXPECT_NO_THROW(failing.Next());
    EXPECT_THROW(
        {
          while (!failing.Next().Empty()) {
          }
        },
        PgError);
  }
  EXPECT_EQ(db->QueryRow(base::Context(), "SELECT 1").Int(0), 1);
  EXPECT_THROW(Cursor(*db, base::Context(), "SELECT 1/$1::int", {"0"}).Next(), PgError);
  EXPECT_THROW(Cursor(*db, base::Context(), "SELECT $1::int", {"x"}), PgError);

  std::unique_ptr<Cursor> kept;
  int64_t request_pid = 0;
  {
    RequestScope scope(*db, base::Context());
    request_pid = db->QueryRow(scope.Ctx(), "SELECT pg_backend_pid()").Int(0);
    kept = std::make_unique<Cursor>(
        *db, scope.Ctx(), "SELECT pg_backend_pid() FROM generate_series(1, 100000)", std::vector<Param>{});
  }
  // The request is over; its connection still carries the cursor, and no one else gets it.
  EXPECT_EQ(kept->Next()[0].Int(0), request_pid);
  EXPECT_NE(db->QueryRow(base::Context(), "SELECT pg_backend_pid()").Int(0), request_pid);
  kept.reset();  // given up part way
  // Back in the pool with no transaction open: two leases take both connections, the request's among them.
  Lease a = db->Pool().Acquire(base::Context()), b = db->Pool().Acquire(base::Context());
  std::set<int64_t> pids = {a->QueryRow(base::Context(), "SELECT pg_backend_pid()").Int(0),
                            b->QueryRow(base::Context(), "SELECT pg_backend_pid()").Int(0)};
  EXPECT_TRUE(pids.count(request_pid));
  EXPECT_FALSE(a->InTransaction());
  EXPECT_FALSE(b->InTransaction());
  EXPECT_EQ(a->QueryRow(base::Context(),
                        "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                        "AND state LIKE 'idle in transaction%'")
                .Int(0),
            0);
}

// A connection whose rollback could not end its transaction, or that its holder gave up, is closed and
// never handed out again.
TEST(Pool, AConnectionGivenUpIsNotHandedOutAgain) {
  testutil::TempDatabase tmp("pool_given_up");
  // No minimum: the maintainer would open a connection of its own between the checks.
  auto db = DB::Connect(base::Context(), tmp.URL(), PoolOptions{.min_conns = 0});
  base::Context ctx;
  int64_t given_up = 0;
  {
    Lease lease = db->Pool().Acquire(ctx);
    given_up = lease->QueryRow(ctx, "SELECT pg_backend_pid()").Int(0);
    lease->MarkBroken();
  }
  EXPECT_EQ(db->Pool().GetStats().total, 0);
  int64_t ended = 0;
  {
    // The session ends inside a transaction: the rollback fails, throws nothing, and the lease is dropped.
    Lease lease = db->Pool().Acquire(ctx);
    ended = lease->QueryRow(ctx, "SELECT pg_backend_pid()").Int(0);
    lease->ExecScript(ctx, "BEGIN");
    auto killer = Conn::Open(ctx, tmp.URL());
    killer->Exec(ctx, "SELECT pg_terminate_backend($1::int)", std::to_string(ended));
    Rollback(*lease);
    EXPECT_FALSE(lease->Healthy());
  }
  EXPECT_EQ(db->Pool().GetStats().total, 0);
  int64_t fresh = db->QueryRow(ctx, "SELECT pg_backend_pid()").Int(0);
  EXPECT_NE(fresh, given_up);
  EXPECT_NE(fresh, ended);
  db->Close();
}

// The pool's minimum is restored in the background; while the server cannot be reached that fails every
// round, and the log says so once, not every round.
TEST(Pool, RefillFailuresAreLoggedOncePerRun) {
  testutil::StderrCapture cap;
  {
    Pool pool("postgresql://mrv@127.0.0.1:1/none?connect_timeout=1", PoolOptions{});
    const std::string line = "WARN database pool refill failed";
    testutil::Eventually([&] { return cap.Text().find(line) != std::string::npos; }, 30s, 100ms);
    // Rounds go on, a second apart, each failing twice: only time shows that none of them logs again.
    std::this_thread::sleep_for(2500ms);
    std::string out = cap.Text();
    size_t first = out.find(line);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(line, first + 1), std::string::npos) << out;
    pool.Close();
    EXPECT_EQ(pool.GetStats().total, 0);  // no slot kept by a failed attempt
  }
  cap.Stop();
}

// A server that answers but refuses the minimum (a connection limit here) is told at start with its own
// answer, once, and once more when the minimum can be opened again.
TEST(Pool, AMinimumRefusedAtStartIsToldWithTheDatabasesAnswer) {
  testutil::TempDatabase tmp("pool_limit");
  base::Context ctx;
  auto admin = tmp.Connect();
  std::string role = "pool_limit_" + tmp.Name();
  admin->ExecScript(ctx, "CREATE ROLE " + role + " LOGIN PASSWORD 'limited-pw' CONNECTION LIMIT 1");
  std::string url = tmp.URL();
  size_t user = url.find("://") + 3, at = url.find('@');
  url = url.substr(0, user) + role + ":limited-pw" + url.substr(at);

  testutil::StderrCapture cap;
  auto wait_for = [&](const std::string& text) {
    return testutil::Eventually([&] { return cap.Text().find(text) != std::string::npos; }, 30s, 100ms);
  };
  auto db = DB::Connect(ctx, url);  // its one connection is allowed
  const std::string refused = "WARN database pool refill failed err=";
  EXPECT_TRUE(wait_for(refused)) << cap.Text();
  std::string out = cap.Text();
  std::string line = out.substr(out.find(refused), out.find('\n', out.find(refused)) - out.find(refused));
  EXPECT_NE(line.find("too many connections for role"), std::string::npos) << line;

  admin->ExecScript(ctx, "ALTER ROLE " + role + " CONNECTION LIMIT 5");
  EXPECT_TRUE(wait_for("INFO database pool refill recovered")) << cap.Text();
  EXPECT_GE(db->Pool().GetStats().total, 2);
  db->Close();
  out = cap.Stop();
  EXPECT_EQ(out.find(refused, out.find(refused) + 1), std::string::npos) << out;
  admin->ExecScript(ctx, "DROP ROLE " + role);
}

// --- the first-run seed ---

class SeedTest : public DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    db_->Migrate(ctx_);
  }
  int64_t Rows(const std::string& table) { return Count("SELECT count(*) FROM " + table); }
};

TEST_F(SeedTest, FreshDatabase) {
  EXPECT_TRUE(db_->Bootstrap(ctx_, "first-pass", auth::HashPassword));
  EXPECT_EQ(Rows("roles"), 9);
  EXPECT_EQ(Rows("permissions"), 81);
  EXPECT_EQ(Rows("role_permissions"), 81);
  EXPECT_EQ(Rows("companies"), 1);
  EXPECT_EQ(Rows("branches"), 1);
  EXPECT_EQ(Rows("users"), 1);
  EXPECT_EQ(Rows("user_roles"), 1);
  EXPECT_EQ(Rows("employees"), 1);
  EXPECT_EQ(Rows("settings"), 14);
  EXPECT_EQ(Count("SELECT count(*) FROM roles WHERE is_system"), 9);

  Row admin = db_->QueryRow(
      ctx_,
      "SELECT u.id, u.username, u.display_name, u.password_hash, u.is_active, "
      "u.must_change_password, b.address, b.phone FROM users u JOIN branches b ON b.id=u.branch_id");
  EXPECT_EQ(admin.Text("id"), kSeedAdminUserID);
  EXPECT_EQ(admin.Text("username"), "admin");
  EXPECT_EQ(admin.Text("display_name"), "Owner / Admin");
  EXPECT_TRUE(admin.Bool("is_active"));
  EXPECT_FALSE(admin.Bool("must_change_password"));
  EXPECT_TRUE(auth::VerifyPassword(admin.Text("password_hash"), "first-pass"));
  EXPECT_FALSE(admin.IsNull("address"));
  EXPECT_EQ(admin.Text("address"), "");
  EXPECT_EQ(admin.Text("phone"), "");

  // The owner holds every code through the one role admin.
  EXPECT_EQ(Count("SELECT count(DISTINCT p.code) FROM user_roles ur JOIN role_permissions rp ON "
                  "rp.role_id=ur.role_id "
                  "JOIN permissions p ON p.id=rp.permission_id WHERE ur.user_id='" +
                  std::string(kSeedAdminUserID) + "'"),
            81);
  Row emp = db_->QueryRow(ctx_, "SELECT job_title, hourly_rate, hired_at, status, user_id FROM employees");
  EXPECT_EQ(emp.Text("job_title"), "General Manager");
  EXPECT_EQ(emp.Text("hourly_rate"), "0.00");
  EXPECT_EQ(emp.Text("hired_at"), "2024-01-01");
  EXPECT_EQ(emp.Text("status"), "active");

  // Numbers keep the digits they were written with.
  EXPECT_EQ(
      db_->QueryRow(ctx_, "SELECT value->>'packaging_fee' FROM settings WHERE key='dining_options'").Text(0),
      "0.50");
  EXPECT_EQ(db_->QueryRow(ctx_, "SELECT value->>'rate' FROM settings WHERE key='service_charge'").Text(0),
            "10.0");
  EXPECT_EQ(
      db_->QueryRow(ctx_, "SELECT value->>'deposit_amount' FROM settings WHERE key='reservation_settings'")
          .Text(0),
      "10.00");
  EXPECT_EQ(
      db_->QueryRow(ctx_, "SELECT value->>'default_location' FROM settings WHERE key='inventory_settings'")
          .Text(0),
      "");
  for (const auto& s : SeedSettings()) {
    EXPECT_EQ(
        Count("SELECT count(*) FROM settings WHERE key='" + std::string(s.key) + "' AND updated_by IS NULL"),
        1)
        << s.key;
  }
}

TEST_F(SeedTest, SecondRunChangesNothing) {
  ASSERT_TRUE(db_->Bootstrap(ctx_, "first-pass", auth::HashPassword));
  db_->Exec(ctx_, "DELETE FROM settings WHERE key='taxes'");
  db_->Exec(ctx_,
            "DELETE FROM role_permissions WHERE permission_id IN (SELECT id FROM permissions WHERE "
            "code='ai.view')");
  EXPECT_FALSE(db_->Bootstrap(ctx_, "other-pass", auth::HashPassword));
  EXPECT_EQ(Rows("settings"), 13);
  EXPECT_EQ(Rows("role_permissions"), 80);
  EXPECT_FALSE(
      db_->Bootstrap(ctx_, "", auth::HashPassword));  // the password is only needed while there is no user
}

TEST_F(SeedTest, MissingPasswordWritesNothing) {
  try {
    db_->Bootstrap(ctx_, "", auth::HashPassword);
    FAIL() << "seed ran without a password";
  } catch (const base::Error& e) {
    EXPECT_NE(std::string(e.what()).find("MRV_BOOTSTRAP_ADMIN_PASSWORD"), std::string::npos);
  }
  EXPECT_EQ(Rows("roles") + Rows("permissions") + Rows("companies") + Rows("settings"), 0);
}

TEST_F(SeedTest, ConflictingRoleRollsEverythingBack) {
  db_->Exec(ctx_, "INSERT INTO roles (name, display_name) VALUES ('manager', 'Someone else')");
  try {
    db_->Bootstrap(ctx_, "first-pass", auth::HashPassword);
    FAIL() << "seed succeeded";
  } catch (const base::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("insert role manager: ", 0), 0u) << e.what();
    auto pg = base::FindInChain<PgError>(std::current_exception());
    ASSERT_TRUE(pg);
    EXPECT_EQ(pg->SQLState(), "23505");
  }
  EXPECT_EQ(Rows("roles"), 1);
  EXPECT_EQ(Rows("permissions") + Rows("users") + Rows("companies") + Rows("settings"), 0);
}

TEST_F(SeedTest, ExistingRowsAreKept) {
  db_->Exec(ctx_, "INSERT INTO companies (id, name) VALUES ($1, 'Kept Co')", kSeedCompanyID);
  db_->Exec(ctx_, "INSERT INTO branches (id, company_id, name) VALUES ($1, $2, 'Kept Branch')", kSeedBranchID,
            kSeedCompanyID);
  db_->Exec(ctx_,
            "INSERT INTO settings (branch_id, key, value) VALUES ($1, 'currency', '{\"code\":\"EUR\"}')",
            kSeedBranchID);
  db_->Exec(ctx_,
            "INSERT INTO permissions (code, module, action, description) VALUES ('ai.view','x','y','kept')");
  ASSERT_TRUE(db_->Bootstrap(ctx_, "first-pass", auth::HashPassword));
  EXPECT_EQ(db_->QueryRow(ctx_, "SELECT name FROM companies").Text(0), "Kept Co");
  EXPECT_EQ(db_->QueryRow(ctx_, "SELECT value->>'code' FROM settings WHERE key='currency'").Text(0), "EUR");
  EXPECT_EQ(db_->QueryRow(ctx_, "SELECT description FROM permissions WHERE code='ai.view'").Text(0), "kept");
  EXPECT_EQ(Rows("settings"), 14);
  EXPECT_EQ(Rows("role_permissions"), 81);
}

TEST_F(SeedTest, ReservationsOfOneTableCannotOverlap) {
  ASSERT_TRUE(db_->Bootstrap(ctx_, "first-pass", auth::HashPassword));
  std::string floor =
      db_->QueryRow(ctx_, "INSERT INTO floors (branch_id, name) VALUES ($1, 'Main') RETURNING id",
                    kSeedBranchID)
          .Text(0);
  std::string section =
      db_->QueryRow(ctx_, "INSERT INTO sections (floor_id, name) VALUES ($1, 'Hall') RETURNING id", floor)
          .Text(0);
  std::string table =
      db_->QueryRow(ctx_, "INSERT INTO tables (section_id, name) VALUES ($1, 'T1') RETURNING id", section)
          .Text(0);
  auto book = [&](const char* start, const char* end, const char* status) {
    db_->Exec(
        ctx_,
        "INSERT INTO reservations (branch_id, guest_name, party_size, table_id, start_at, end_at, status) "
        "VALUES ($1, 'Guest', 2, $2, $3, $4, $5)",
        kSeedBranchID, table, start, end, status);
  };
  book("2025-03-09 19:00+00", "2025-03-09 20:30+00", "confirmed");
  book("2025-03-09 20:30+00", "2025-03-09 22:00+00", "pending");  // touching ends do not overlap
  book("2025-03-09 19:30+00", "2025-03-09 20:00+00", "cancelled");
  try {
    book("2025-03-09 20:00+00", "2025-03-09 21:00+00", "seated");
    FAIL() << "overlap accepted";
  } catch (...) {
    httpserver::Response w;
    apierr::WriteError(w, std::current_exception());
    EXPECT_EQ(w.status, 422);
    EXPECT_NE(w.body.find("Invalid data: resv_no_overlap"), std::string::npos) << w.body;
  }
}

}  // namespace
}  // namespace mirevo::db
