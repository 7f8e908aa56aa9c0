/*
 * Parses, checks, escapes and splits short texts and prints the current time, with free functions
 * that keep no state between calls. The parsers return nullopt for text they refuse instead of
 * throwing. Escaping rests on DecodeRune: AppendEscaped walks a text through it one sequence at a
 * time, and Quote and EscapeControls differ in the flag they pass and the quotes they add. Each
 * time function reads the system clock once, so all parts of its text belong to the same moment.
 */
#include "internal/base/strings.h"

#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <ctime>

namespace mirevo::base {

std::optional<int64_t> ParseInt(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  // Accumulate as a negative number so that INT64_MIN fits.
  int64_t value = 0;
  constexpr int64_t kMin = INT64_MIN;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Tested before the multiplication, because signed overflow is undefined. Division rounds
    // toward zero, which gives the lowest value that can still take this digit:
    // -922337203685477580 for an 8, but -922337203685477579 for a 9. So -9223372036854775808
    // passes and -9223372036854775809 does not.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // INT64_MIN has no positive counterpart, so 9223372036854775808 without a minus sign is
    // refused before the negation could overflow.
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

std::optional<std::string> CanonicalUUID(std::string_view text) {
  size_t i = 0;
  bool braces = !text.empty() && text[0] == '{';
  if (braces) ++i;
  std::string hex;
  for (int pair = 0; pair < 16; ++pair) {
    for (int k = 0; k < 2; ++k) {
      // The casts matter: isxdigit and tolower are undefined for negative char values. A second
      // hyphen in a row also arrives here and is refused.
      if (i >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
      hex += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
    }
    // A hyphen may follow any group of four digits but the last.
    if (i < text.size() && text[i] == '-' && pair % 2 == 1 && pair < 15) ++i;
  }
  if (braces) {
    if (i >= text.size() || text[i] != '}') return std::nullopt;
    ++i;
  }
  // Anything left over, such as a closing brace that was never opened, makes the id invalid.
  if (i != text.size()) return std::nullopt;
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

// The caller must keep i below s.size(), as the first byte is read unchecked. Each continuation
// byte adds six bits: for E2 82 AC cp starts at 2, becomes 0x82 and ends as 0x20AC.
std::pair<int32_t, int> DecodeRune(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  int len;
  int32_t cp;
  int32_t min;
  // C0 and C1 could only start overlong forms and F5 upward only values past 0x10FFFF, so they
  // drop to the last branch together with stray continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return {-1, 1};
  }
  if (i + len > s.size()) return {-1, 1};
  for (int k = 1; k < len; ++k) {
    unsigned char cc = b(i + k);
    if ((cc & 0xC0) != 0x80) return {-1, 1};
    cp = (cp << 6) | (cc & 0x3F);
  }
  // min catches the overlong forms that the lead byte lets through: E0 80 80 decodes to 0, below
  // 0x800. Surrogates are not valid in UTF-8 either.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {-1, 1};
  return {cp, len};
}

namespace {

// Appends s with control characters and invalid UTF-8 as backslash escapes; with `quoting`, quotes and
// backslashes are escaped too.
void AppendEscaped(std::string& out, std::string_view s, bool quoting) {
  for (size_t i = 0; i < s.size();) {
    auto [cp, len] = DecodeRune(s, i);
    // Steps over one byte only, so a broken sequence cannot swallow the valid character after it:
    // E2 82 41 gives \xe2\x82A.
    if (cp < 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      i += 1;
      continue;
    }
    switch (cp) {
      case '"':
        out += quoting ? "\\\"" : "\"";
        break;
      case '\\':
        out += quoting ? "\\\\" : "\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          out += fmt::format("\\x{:02x}", cp);
        } else if (cp >= 0x80 && cp < 0xA0) {
          out += fmt::format("\\u{:04x}", cp);
        } else {
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  AppendEscaped(out, s, true);
  out += '"';
  return out;
}

std::string EscapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscaped(out, s, false);
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr cuts the length to what is there, so a text shorter than the prefix compares unequal
  // without a size check.
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The size test must come first: the unsigned subtraction would wrap for a longer suffix and
  // substr would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Changes ASCII letters only, whatever the locale, so the bytes of multi-byte characters stay
    // intact and the length never changes.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ToLower(a) == ToLower(b);
}

std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    // Empty parts are kept, so n separators give n + 1 parts: "a,,b," yields "a", "", "b" and "",
    // and an empty text yields one empty part.
    size_t pos = text.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

std::optional<HostPort> SplitHostPort(std::string_view address) {
  // For "[::1]" without a port the last colon lies inside the brackets; the host is then "[:",
  // which does not end in a bracket and is refused. An empty host or port is accepted.
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = address.substr(0, colon);
  std::string_view port = address.substr(colon + 1);
  if (!host.empty() && host.front() == '[') {
    if (host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find_first_of("[]") != std::string_view::npos) {
    return std::nullopt;
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 literal must be bracketed
  }
  if (port.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return HostPort{std::string(host), std::string(port)};
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  // Expects the host without brackets, as SplitHostPort returns it; "[::1]" would be bracketed
  // twice.
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

namespace {

std::string ZoneOffset(const std::tm& tm) {
  long off = tm.tm_gmtoff;
  if (off == 0) return "Z";
  // The sign is taken before the offset is made positive, so both divisions work on a positive
  // number: -12600 gives "-03:30".
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  return fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
}

}  // namespace

std::string TodayUTC() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string NowRFC3339Local(bool millis) {
  auto now = std::chrono::system_clock::now();
  auto since = now.time_since_epoch();
  // Seconds and milliseconds come from the same reading; two readings could pair a fraction with
  // the wrong second.
  std::time_t t = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (millis) out += fmt::format(".{:03}", ms);
  return out + ZoneOffset(tm);
}

std::string NowRFC3339NanoUTC() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns_total = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  std::time_t t = ns_total / 1000000000;
  long ns = ns_total % 1000000000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Padding to nine digits keeps the leading zeros, so 5000000 gives ".005". The loop needs a
  // nonzero digit to stop at, which this test guarantees.
  if (ns != 0) {
    std::string frac = fmt::format("{:09}", ns);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + "Z";
}

}  // namespace mirevo::base
