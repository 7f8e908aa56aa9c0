/*
 * Fetches settings documents as text, parses them here and picks out members, with a default for
 * whatever cannot be used. Reads on the pool go through DocumentText, where a failed query counts
 * as no document; reads in a transaction run on the caller's Tx and parse the returned rows. The
 * functions taking a fallback look their member up through Member, so a missing or non-object
 * document ends in the fallback.
 */
#include "internal/settings/read.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

#include "internal/db/optional.h"
#include "internal/db/sql.h"
#include "internal/settings/sql.h"

namespace mirevo::settings {

namespace {

std::optional<Json> ParseText(const db::Row& row) {
  if (row.IsNull(0)) return std::nullopt;
  return base::ParseValue(row.Text(0));
}

std::optional<Json> Parse(const db::Result& r) {
  if (r.Empty()) return std::nullopt;
  return ParseText(r[0]);
}

// The stored text on the pool; a failure to read it is logged and counts as no document.
std::optional<std::string> DocumentText(const base::Context& ctx, db::DB& db, std::string_view key) {
  // There are two layers of optional: the outer is empty when the query failed, the inner when
  // there is no document. The final value_or folds both into nullopt.
  return db::Optional("settings document",
                      [&]() -> std::optional<std::string> {
                        db::Result r = db.Exec(ctx, sql::kDocument, key);
                        if (r.Empty() || r[0].IsNull(0)) return std::nullopt;
                        return r[0].Text(0);
                      })
      .value_or(std::nullopt);
}

// The pointer leads into doc and is valid only while doc lives. A member holding JSON null is
// still found; the callers' type checks turn it down.
const Json* Member(const std::optional<Json>& doc, std::string_view member) {
  if (!doc || !doc->is_object()) return nullptr;
  auto it = doc->find(std::string(member));
  return it == doc->end() ? nullptr : &*it;
}

}  // namespace

std::optional<Json> ReadDocument(const base::Context& ctx, db::DB& db, std::string_view key) {
  std::optional<std::string> text = DocumentText(ctx, db, key);
  return text ? base::ParseValue(*text) : std::nullopt;
}

std::optional<Json> ReadMembers(const base::Context& ctx, db::DB& db, std::string_view key,
                                std::initializer_list<std::string_view> names) {
  std::optional<std::string> text = DocumentText(ctx, db, key);
  return text ? base::ParseMembers(*text, names) : std::nullopt;
}

std::optional<Json> ReadDocument(db::Tx& tx, std::string_view key) {
  return Parse(tx.Exec(sql::kDocument, key));
}

std::vector<std::optional<Json>> ReadDocuments(db::Tx& tx, const std::vector<std::string>& keys) {
  db::Statement st = DocumentsStatement(keys);
  return DocumentsOf(tx.ExecParams(st.sql, st.params));
}

db::Statement DocumentsStatement(const std::vector<std::string>& keys) {
  return db::Stmt(sql::kDocuments, db::ArrayLiteral(keys));
}

// Adds one entry for each row, even a NULL one, so that positions keep matching the keys.
std::vector<std::optional<Json>> DocumentsOf(const db::Result& rows) {
  std::vector<std::optional<Json>> out;
  for (const db::Row& row : rows) out.push_back(ParseText(row));
  return out;
}

bool BoolOr(const std::optional<Json>& doc, std::string_view member, bool fallback) {
  const Json* v = Member(doc, member);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

bool BoolCastOr(const std::optional<Json>& doc, std::string_view member, bool fallback) {
  const Json* v = Member(doc, member);
  if (!v) return fallback;
  if (v->is_boolean()) return v->get<bool>();
  std::string text;
  if (v->is_string()) {
    text = v->get<std::string>();
  } else if (v->is_number_integer()) {
    // Integers go through the text rules below: 1 becomes "1" and reads as true, 2 matches nothing
    // and gives the fallback. A fraction such as 1.0 never gets that far.
    text = std::to_string(v->get<int64_t>());
  } else {
    return fallback;
  }
  // The cast's own rules: surrounding blanks ignored, any case, a unique prefix of a word.
  size_t a = text.find_first_not_of(" \t\n\r\f\v"), b = text.find_last_not_of(" \t\n\r\f\v");
  if (a == std::string::npos) return fallback;
  text = text.substr(a, b - a + 1);
  // tolower is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto prefix_of = [&](std::string_view word, size_t min) {
    return text.size() >= min && text.size() <= word.size() && word.substr(0, text.size()) == text;
  };
  // "tru" is a prefix of true and passes. A lone "o" could start either on or off, so on must be
  // complete and off needs two letters: "of" is false, "o" gives the fallback.
  if (prefix_of("true", 1) || prefix_of("yes", 1) || text == "on" || text == "1") return true;
  if (prefix_of("false", 1) || prefix_of("no", 1) || prefix_of("off", 2) || text == "0") return false;
  return fallback;
}

std::string StringOr(const std::optional<Json>& doc, std::string_view member, std::string fallback) {
  const Json* v = Member(doc, member);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

double NumberOr(const std::optional<Json>& doc, std::string_view member, double fallback) {
  const Json* v = Member(doc, member);
  if (!v || !v->is_number()) return fallback;
  double d = v->get<double>();
  return std::isfinite(d) ? d : fallback;
}

double NumberOrText(const std::optional<Json>& doc, std::string_view member, double fallback) {
  const Json* v = Member(doc, member);
  if (v && v->is_string()) {
    // from_chars: no leading white space, no hexadecimal, no locale.
    const std::string& s = v->get_ref<const std::string&>();
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    // The whole text must be used up: "5 " stops at the blank and "0x10" after the 0. "1e400"
    // fails with a range error, and "inf" parses but is not finite.
    if (ec == std::errc() && end == s.data() + s.size() && std::isfinite(d)) return d;
    return fallback;
  }
  return NumberOr(doc, member, fallback);
}

}  // namespace mirevo::settings
