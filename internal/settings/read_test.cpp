// Reading settings documents of any shape, on the pool and inside a caller's transaction.
#include "internal/settings/read.h"

#include <gtest/gtest.h>

#include "internal/auth/password.h"
#include "internal/db/seed.h"
#include "internal/testutil/testutil.h"

namespace mirevo::settings {
namespace {

// One temporary database, migrated and seeded once, serves all tests of the suite. Documents stay
// stored between tests, so each test writes under keys of its own.
class ReadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new testutil::TempDatabase("settings_read");
    db_ = db::DB::Connect(base::Context(), tmp_->URL()).release();
    // The tables must exist before Bootstrap can put the seed rows into them.
    db_->Migrate(base::Context());
    db_->Bootstrap(base::Context(), "seed-password", auth::HashPassword);
  }
  static void TearDownTestSuite() {
    // The pool is closed and deleted before the temporary database it is connected to.
    db_->Close();
    delete db_;
    delete tmp_;
  }
  // Storing under a key that exists replaces its value. The cast to jsonb refuses malformed JSON,
  // so the documents stored here are odd in shape but always valid JSON.
  void Store(const std::string& key, const std::string& json) {
    db_->Exec(ctx_,
              "INSERT INTO settings (branch_id, key, value) VALUES ($1, $2, $3::jsonb) "
              "ON CONFLICT (branch_id, key) DO UPDATE SET value = EXCLUDED.value",
              db::kSeedBranchID, key, json);
  }

  static testutil::TempDatabase* tmp_;
  static db::DB* db_;
  // A fresh context for each test, unlike the shared database.
  base::Context ctx_;
};
testutil::TempDatabase* ReadTest::tmp_ = nullptr;
db::DB* ReadTest::db_ = nullptr;

TEST_F(ReadTest, SeededDocumentsReadAsStored) {
  std::optional<Json> inv = ReadDocument(ctx_, *db_, "inventory_settings");
  ASSERT_TRUE(inv);
  // The fallbacks here differ from the seeded values (true against false, "x" against empty text,
  // 9 against 0.05), so a check passes only if the document was really read.
  EXPECT_FALSE(BoolOr(inv, "negative_stock_allowed", true));
  EXPECT_EQ(StringOr(inv, "default_location", "x"), "");
  EXPECT_DOUBLE_EQ(NumberOr(inv, "count_variance_threshold", 9), 0.05);
  std::optional<Json> fees = ReadDocument(ctx_, *db_, "dining_options");
  EXPECT_DOUBLE_EQ(NumberOr(fees, "packaging_fee", 9), 0.5);
  EXPECT_FALSE(ReadDocument(ctx_, *db_, "never_stored"));
}

// Every member of the wrong type, and every document that is not an object, gives the default.
TEST_F(ReadTest, WrongShapesFallBackToDefaults) {
  Store("shape_members", R"({"flag": "yes", "name": 5, "rate": "0.05", "count": true, "text_rate": "0.25",
                             "spaced": " 5", "trailing": "5 ", "hex": "0x10", "inf": "inf", "nan": "NaN",
                             "huge": "1e400", "empty": "", "obj": {"a": 1}, "int": 7, "neg": "-2.5e1",
                             "null_member": null})");
  std::optional<Json> doc = ReadDocument(ctx_, *db_, "shape_members");
  ASSERT_TRUE(doc);
  // Asking with both fallbacks shows the member is ignored: the text "yes" would otherwise give
  // the same answer twice. Only BoolCastOr reads such a text.
  EXPECT_TRUE(BoolOr(doc, "flag", true));
  EXPECT_FALSE(BoolOr(doc, "flag", false));
  EXPECT_EQ(StringOr(doc, "name", "dflt"), "dflt");
  EXPECT_DOUBLE_EQ(NumberOr(doc, "rate", 1.5), 1.5);
  // A JSON true is not a number, so it does not turn into 1.
  EXPECT_DOUBLE_EQ(NumberOr(doc, "count", 1.5), 1.5);
  EXPECT_DOUBLE_EQ(NumberOr(doc, "int", 1.5), 7);
  EXPECT_EQ(StringOr(doc, "null_member", "dflt"), "dflt");
  EXPECT_TRUE(BoolOr(doc, "null_member", true));

  struct Case {
    const char* member;
    double want;
  };
  // NumberOrText: a number, or a text that is nothing but a finite decimal number.
  for (const Case& c : std::vector<Case>{{"text_rate", 0.25},
                                         {"int", 7},
                                         {"neg", -25},
                                         {"spaced", -1},
                                         {"trailing", -1},
                                         {"hex", -1},
                                         {"inf", -1},
                                         {"nan", -1},
                                         {"huge", -1},
                                         {"empty", -1},
                                         {"obj", -1},
                                         {"count", -1},
                                         {"null_member", -1},
                                         {"absent", -1}}) {
    // The fallback -1 equals none of the readable values, so it marks a refusal. For example
    // "-2.5e1" reads as -25, while "5 " gives -1 because of its trailing blank.
    EXPECT_DOUBLE_EQ(NumberOrText(doc, c.member, -1), c.want) << c.member;
  }

  for (const char* other : {R"([{"flag": true}])", R"("flag")", "null", "12.50", "true"}) {
    // Each round overwrites the same key. The JSON null is a stored value, not a missing row, yet
    // it has no members either.
    Store("shape_whole", other);
    std::optional<Json> d = ReadDocument(ctx_, *db_, "shape_whole");
    EXPECT_TRUE(BoolOr(d, "flag", true)) << other;
    EXPECT_FALSE(BoolOr(d, "flag", false)) << other;
    EXPECT_EQ(StringOr(d, "flag", "dflt"), "dflt") << other;
    EXPECT_DOUBLE_EQ(NumberOr(d, "flag", 3), 3) << other;
    EXPECT_DOUBLE_EQ(NumberOrText(d, "flag", 3), 3) << other;
  }
  EXPECT_DOUBLE_EQ(NumberOr(std::nullopt, "x", 4), 4);
}

// A document our JSON reader cannot hold (a number past the range of a double) is absent, not an error.
TEST_F(ReadTest, UnreadableDocumentIsAbsent) {
  // PostgreSQL keeps jsonb numbers as numeric, so 1e400 can be stored although a double cannot
  // hold it.
  Store("shape_overflow", R"({"a": 1e400, "flag": true})");
  EXPECT_FALSE(ReadDocument(ctx_, *db_, "shape_overflow"));
  // The flag beside the number is true, yet the fallback comes back: one unreadable number makes
  // the whole document absent, not just its own member.
  EXPECT_FALSE(BoolOr(ReadDocument(ctx_, *db_, "shape_overflow"), "flag", false));
}

// Inside a transaction an odd document neither throws nor spoils the caller's transaction.
TEST_F(ReadTest, TransactionStaysUsable) {
  Store("shape_tx", R"({"negative_stock_allowed": "true", "default_location": ["x"], "a": 1e400})");
  Store("shape_tx2", R"({"negative_stock_allowed": true})");
  db_->Tx(ctx_, [&](db::Tx& tx) {
    std::optional<Json> odd = ReadDocument(tx, "shape_tx");
    // The document as a whole is absent because of 1e400, so this check and the next both see
    // their fallbacks.
    EXPECT_FALSE(BoolOr(odd, "negative_stock_allowed", false));
    EXPECT_EQ(StringOr(odd, "default_location", ""), "");
    EXPECT_FALSE(ReadDocument(tx, "never_stored"));
    EXPECT_TRUE(BoolOr(ReadDocument(tx, "shape_tx2"), "negative_stock_allowed", false));
    // After a failed statement PostgreSQL refuses further ones in the same transaction, so this
    // update succeeds only if the reads above caused no error there.
    tx.Exec("UPDATE settings SET updated_at = now() WHERE key = 'shape_tx'");
  });
  EXPECT_EQ(db_->QueryRow(ctx_, "SELECT count(*) FROM settings WHERE key = 'shape_tx'").Int(0), 1);
}

// Several keys in one statement come back in the order asked, a missing or odd one as absent.
TEST_F(ReadTest, SeveralDocumentsInTheOrderOfTheirKeys) {
  Store("many_a", R"({"n": 1})");
  Store("many_b", R"([1, 2])");
  db_->Tx(ctx_, [&](db::Tx& tx) {
    // One key is asked twice and one was never stored, so four keys must give four entries, with
    // the gap in its place.
    std::vector<std::optional<Json>> docs = ReadDocuments(tx, {"many_b", "never_stored", "many_a", "many_b"});
    // Indexing follows, so a wrong count has to stop here; ASSERT leaves the lambda, not the whole
    // test.
    ASSERT_EQ(docs.size(), 4u);
    EXPECT_EQ(docs[0], Json::parse("[1, 2]"));
    EXPECT_FALSE(docs[1]);
    EXPECT_EQ(NumberOr(docs[2], "n", 0), 1);
    EXPECT_EQ(docs[3], docs[0]);
    // No keys give an empty list, not an error.
    EXPECT_TRUE(ReadDocuments(tx, {}).empty());
  });
}

// A flag read the way PostgreSQL casts text to boolean; what the cast refuses counts as absent.
TEST(BoolCastOr, ReadsWhatTheBooleanCastReads) {
  struct Case {
    const char* doc;
    bool fallback;
    bool want;
  };
  // Where the value can be read, the fallback is the opposite of the wanted result; where it is
  // refused, the two are equal. "of" with fallback true must therefore give false, while "o" with
  // fallback true stays true.
  const Case cases[] = {
      {R"({"f": true})", false, true},  {R"({"f": false})", true, false}, {R"({"f": "true"})", false, true},
      {R"({"f": " T "})", false, true}, {R"({"f": "yes"})", false, true}, {R"({"f": "on"})", false, true},
      {R"({"f": "1"})", false, true},   {R"({"f": 1})", false, true},     {R"({"f": "tru"})", false, true},
      {R"({"f": "off"})", true, false}, {R"({"f": "of"})", true, false},  {R"({"f": "n"})", true, false},
      {R"({"f": 0})", true, false},     {R"({"f": "o"})", true, true},    {R"({"f": "maybe"})", false, false},
      {R"({"f": 2})", true, true},      {R"({"f": 1.0})", false, false},  {R"({"f": null})", true, true},
      {R"({"f": ["t"]})", true, true},  {R"(["f"])", false, false},       {R"({"g": "t"})", false, false},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(BoolCastOr(Json::parse(tc.doc), "f", tc.fallback), tc.want) << tc.doc;
  }
  // No document at all also gives the fallback.
  EXPECT_TRUE(BoolCastOr(std::nullopt, "f", true));
}

}  // namespace
}  // namespace mirevo::settings
