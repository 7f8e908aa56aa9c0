#include "internal/settings/read.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace mirevo::settings {

namespace {

// Reading text never fails on a document's content; the query itself only fails on a broken database.
constexpr const char* kQuery = "SELECT value::text FROM settings WHERE key = $1 LIMIT 1";

std::optional<Json> Parse(const db::Result& r) {
  if (r.Empty()) return std::nullopt;
  try {
    return Json::parse(r[0].Text(0));
  } catch (...) {
    return std::nullopt;
  }
}

const Json* Member(const std::optional<Json>& doc, std::string_view member) {
  if (!doc || !doc->is_object()) return nullptr;
  auto it = doc->find(std::string(member));
  return it == doc->end() ? nullptr : &*it;
}

}  // namespace

std::optional<Json> ReadDocument(const base::Context& ctx, db::DB& db, std::string_view key) {
  try {
    return Parse(db.Exec(ctx, kQuery, key));
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Json> ReadDocument(db::Tx& tx, std::string_view key) {
  return Parse(tx.Exec(kQuery, key));
}

bool BoolOr(const std::optional<Json>& doc, std::string_view member, bool fallback) {
  const Json* v = Member(doc, member);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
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
    if (ec == std::errc() && end == s.data() + s.size() && std::isfinite(d)) return d;
    return fallback;
  }
  return NumberOr(doc, member, fallback);
}

}  // namespace mirevo::settings
