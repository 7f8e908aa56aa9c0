// The JSON value type of the whole program and its one writer.
#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/json_fwd.h"

// The value type, its reader and its writer are compiled once, in json.cpp. Without these declarations
// every file that builds, parses or prints a value compiles them again: a few hundred kilobytes of code
// a file under the sanitizers, most of the test build's time in the smaller files.
namespace mirevo::base::json_detail {
using StringInput = nlohmann::detail::iterator_input_adapter<std::string::const_iterator>;
using CharInput = nlohmann::detail::iterator_input_adapter<const char*>;
}  // namespace mirevo::base::json_detail
extern template class nlohmann::basic_json<nlohmann::ordered_map>;
extern template class nlohmann::detail::serializer<mirevo::Json>;
extern template class nlohmann::detail::lexer<mirevo::Json, mirevo::base::json_detail::StringInput>;
extern template class nlohmann::detail::lexer<mirevo::Json, mirevo::base::json_detail::CharInput>;
extern template class nlohmann::detail::parser<mirevo::Json, mirevo::base::json_detail::StringInput>;
extern template class nlohmann::detail::parser<mirevo::Json, mirevo::base::json_detail::CharInput>;
extern template class nlohmann::detail::json_sax_dom_parser<mirevo::Json>;
extern template class nlohmann::detail::json_sax_dom_callback_parser<mirevo::Json>;

namespace mirevo {
namespace base {

// Compact JSON text. Inside strings <, > and & become \u003c, \u003e and \u0026 (as do U+2028 and
// U+2029), control characters are escaped and invalid UTF-8 becomes U+FFFD. Numbers with an integral
// value that are stored as integers print without a fraction; floating-point numbers print in their
// shortest exact form, "10" rather than "10.0", with an exponent only below 1e-6 or from 1e21 on.
// A non-finite number, which JSON cannot hold, prints as null.
std::string Marshal(const Json& value);

// A value that Marshal copies through as given JSON text (compacted, with the same string escaping),
// such as a document exactly as the database rendered it.
Json RawJSON(std::string_view text);

// Go-style shortest float text, as Marshal writes it.
std::string FormatFloat(double value);

// Reads one JSON value from the stream exactly as `in >> value` does (what follows it is left unread;
// errors throw the same exceptions), in time linear in the number of members: the ordered value type's
// own reader compares each new member with every member before it.
Json ReadValue(std::istream& in);
// Reads past one JSON value without building it; false when there is none to read.
bool SkipValue(std::istream& in);
// The whole text as one JSON value, built as ReadValue builds it; nullopt when it is not exactly one
// value.
std::optional<Json> ParseValue(std::string_view text);
// The members of an object's text with one of the names and a value that is not an object or array, in
// one pass that keeps nothing else (a repeated name takes its last value); nullopt when the text is not
// one object.
std::optional<Json> ParseMembers(std::string_view text, std::initializer_list<std::string_view> names);

}  // namespace base
}  // namespace mirevo
