// Small text helpers shared by the platform core.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirevo::base {

// A decimal integer with an optional leading sign, nothing else (no spaces); nullopt when it is not
// one or does not fit 64 bits.
std::optional<int64_t> ParseInt(std::string_view text);

// The text in double quotes with backslash escapes for quotes, backslashes, control characters and
// invalid UTF-8; printable characters, non-ASCII ones included, stay as they are.
std::string Quote(std::string_view text);
// The text with the escapes of Quote for control characters and invalid UTF-8 only, without quotes:
// what a single log line may carry from outside.
std::string EscapeControls(std::string_view text);

bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);
std::string ToLower(std::string_view text);
bool EqualFold(std::string_view a, std::string_view b);
std::vector<std::string> Split(std::string_view text, char sep);
// Without the spaces and tabs at either end (the optional white space of an HTTP header's list).
std::string_view TrimSpace(std::string_view text);

// Splits "host:port" at the last colon; a host in brackets ("[::1]:80") comes back without them.
// nullopt when there is no port separator or the brackets are unbalanced.
struct HostPort {
  std::string host;
  std::string port;
};
std::optional<HostPort> SplitHostPort(std::string_view address);
// "host:port", with brackets around a host that holds a colon.
std::string JoinHostPort(std::string_view host, std::string_view port);

// The id in the form the database writes it (lower case, hyphenated), when the text is one the uuid
// type reads (any case, braces, hyphens between groups of four digits); nullopt otherwise. Lets a
// step tell a bad id from a missing row without a failing statement, which would end its transaction.
std::optional<std::string> CanonicalUUID(std::string_view text);

// Decodes one UTF-8 sequence at text[i]; returns the code point and its length, or (-1, 1) when the
// bytes there are not valid UTF-8.
std::pair<int32_t, int> DecodeRune(std::string_view text, size_t i);

// Local and UTC time texts.
std::string TodayUTC();                    // 2025-03-09
std::string NowRFC3339Local(bool millis);  // 2025-03-09T14:02:03.123+01:00 / ...:03+01:00
std::string NowRFC3339NanoUTC();           // 2025-03-09T13:02:03.123456789Z (trailing zeros cut)

}  // namespace mirevo::base
