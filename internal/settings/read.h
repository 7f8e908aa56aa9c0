// Reading stored settings documents from any area. A document of an unexpected shape never fails a
// reader: a member that is missing or of another type counts as absent and the caller's default applies.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json.h"
#include "internal/db/db.h"

namespace mirevo::settings {

// The document stored under the key (the first row of any branch), or nullopt when there is none or it
// cannot be read. Inside a transaction pass it, so that a failure cannot abort the caller's transaction:
// the document is read as text and parsed here.
std::optional<Json> ReadDocument(const base::Context& ctx, db::DB& db, std::string_view key);
std::optional<Json> ReadDocument(db::Tx& tx, std::string_view key);
// Of the document under the key only its named members that are not objects or arrays, without
// building the rest; nullopt when it is not an object.
std::optional<Json> ReadMembers(const base::Context& ctx, db::DB& db, std::string_view key,
                                std::initializer_list<std::string_view> names);
// Several documents in one query, in the order of the keys.
std::vector<std::optional<Json>> ReadDocuments(db::Tx& tx, const std::vector<std::string>& keys);
// ReadDocuments in two halves, for a caller that sends the query beside others: the query, and the
// documents of its result.
db::Statement DocumentsStatement(const std::vector<std::string>& keys);
std::vector<std::optional<Json>> DocumentsOf(const db::Result& rows);

// Members of an object document; a non-object document or a member of another type gives the default.
bool BoolOr(const std::optional<Json>& doc, std::string_view member, bool fallback);
// A boolean, or a text or number that PostgreSQL's boolean cast reads (true, t, yes, on, 1, false, ...).
bool BoolCastOr(const std::optional<Json>& doc, std::string_view member, bool fallback);
std::string StringOr(const std::optional<Json>& doc, std::string_view member, std::string fallback);
double NumberOr(const std::optional<Json>& doc, std::string_view member, double fallback);
// A number, or a text that reads entirely as a finite number.
double NumberOrText(const std::optional<Json>& doc, std::string_view member, double fallback);

}  // namespace mirevo::settings
