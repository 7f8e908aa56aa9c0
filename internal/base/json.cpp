/*
 * Writes JSON text and reads it back into Json values. Output takes two routes, a recursive walk
 * over a finished Json tree and a streaming writer that places its own commas; both share one
 * string escaper and one float formatter. JSON text that is already serialized travels inside a
 * tree as a binary value with a marker subtype and is compacted when written. Reading runs the
 * library's event parser into handlers that build the whole tree, keep a few top-level members or
 * discard everything.
 */
#include "internal/base/json.h"

#include <array>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <unordered_map>
#include <vector>

#include "internal/base/record.h"
#include "internal/base/strings.h"

// What json.h declares made elsewhere.
template class nlohmann::basic_json<nlohmann::ordered_map>;
template class nlohmann::detail::serializer<mirevo::Json>;
template class nlohmann::detail::lexer<mirevo::Json, mirevo::base::json_detail::StringInput>;
template class nlohmann::detail::lexer<mirevo::Json, mirevo::base::json_detail::CharInput>;
template class nlohmann::detail::parser<mirevo::Json, mirevo::base::json_detail::StringInput>;
template class nlohmann::detail::parser<mirevo::Json, mirevo::base::json_detail::CharInput>;
template class nlohmann::detail::json_sax_dom_parser<mirevo::Json>;
template class nlohmann::detail::json_sax_dom_callback_parser<mirevo::Json>;

namespace mirevo::base {

namespace {

// Marks the binary values that RawJSON makes, so that Append can tell them from other binary,
// which it writes as null.
constexpr std::uint64_t kRawSubtype = 0x52;

// The ASCII bytes that a JSON string takes as they are.
constexpr std::array<bool, 128> kPlainASCII = [] {
  std::array<bool, 128> plain{};
  for (size_t c = 0x20; c < plain.size(); ++c) plain[c] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

// Whether eight bytes are all plain ASCII, tested at once: no high bit, none below 0x20, none of the
// five that are escaped. (v - 0x01…) & ~v & 0x80… is non-zero exactly when a byte of v is zero.
bool EightPlain(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  if (x & kHigh) return false;
  // A byte below 0x20 borrows and ends up with its high bit set. The borrow can disturb only bytes
  // above one that has already failed, so the overall yes or no stays right.
  std::uint64_t bad = (x - 0x20 * kOnes) & ~x;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) {
    // The product repeats c in all eight bytes, so the XOR leaves zero where a byte equals c: 0x3C
    // against '<' gives 0x00, and subtracting one then sets the high bit that the mask looks for.
    const std::uint64_t v = x ^ (c * kOnes);
    bad |= (v - kOnes) & ~v;
  }
  return (bad & kHigh) == 0;
}

// How many bytes from `from` on JSON takes as they are.
size_t PlainRun(std::string_view s, size_t from) {
  size_t run = from;
  while (run + 8 <= s.size() && EightPlain(s.data() + run)) run += 8;
  while (run < s.size() && static_cast<unsigned char>(s[run]) < 0x80 &&
         kPlainASCII[static_cast<unsigned char>(s[run])])
    ++run;
  // The result is the index where the run ends, not its length: for "ab<" from 1 it is 2. A result
  // equal to `from` means the byte there needs a closer look.
  return run;
}

// '"' text '"' and then the N - 1 bytes of `after`, text that needs no escaping, in one growth of the
// string: the copies of fixed length are left to the compiler.
template <size_t N>
inline void AppendQuoted(std::string& out, std::string_view text, const char (&after)[N]) {
  const size_t at = out.size();
  // N counts the terminating zero of `after`, so two quotes and N - 1 bytes make N + 1. For "id"
  // followed by ":" N is 2 and the string grows by 5.
  out.resize(at + text.size() + 1 + N);
  char* p = out.data() + at;
  p[0] = '"';
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(p + 1, text.data(), text.size());
  p[text.size() + 1] = '"';
  std::memcpy(p + text.size() + 2, after, N - 1);
}

void AppendString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  size_t i = PlainRun(s, 0);
  if (i == s.size()) {  // most text
    AppendQuoted(out, s, "");
    return;
  }
  out += '"';
  out.append(s.data(), i);
  // Each pass consumes a plain run, one escaped ASCII byte or one decoded sequence, so i moves on
  // in each branch.
  while (i < s.size()) {
    // Runs of plain text go in whole.
    const size_t run = PlainRun(s, i);
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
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
        case '<':
        case '>':
        case '&':
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    auto [cp, len] = DecodeRune(s, i);
    // A negative code point is written as the replacement character. U+2028 and U+2029 are legal
    // in JSON, but older JavaScript engines take them as line ends inside a string literal.
    if (cp < 0) {
      out += "\\ufffd";
    } else if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

// Copies JSON text without insignificant white space, escaping strings as AppendString does.
void AppendRaw(std::string& out, std::string_view raw) {
  // The text is not validated: outside strings everything but white space is copied as it stands,
  // so the caller must supply well-formed JSON. Spaces inside strings are kept.
  bool in_string = false;
  for (size_t i = 0; i < raw.size();) {
    char c = raw[i];
    if (!in_string) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i;
        continue;
      }
      if (c == '"') in_string = true;
      out += c;
      ++i;
      continue;
    }
    if (c == '\\' && i + 1 < raw.size()) {
      out.append(raw.substr(i, 2));
      i += 2;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      ++i;
      continue;
    }
    if (c == '<' || c == '>' || c == '&') {
      out += fmt::format("\\u{:04x}", static_cast<int>(c));
      ++i;
      continue;
    }
    // Unlike AppendString, this copies bytes that do not decode unchanged instead of replacing
    // them.
    auto [cp, len] = DecodeRune(raw, i);
    if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(raw.substr(i, len));
    }
    i += len;
  }
}

// Recurses into arrays and objects, so stack use grows with nesting depth. Members come out in
// their stored order, without sorting.
void Append(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      out += FormatFloat(v.get<double>());
      return;
    case Json::value_t::string:
      AppendString(out, v.get_ref<const std::string&>());
      return;
    case Json::value_t::binary: {
      const auto& bin = v.get_binary();
      if (bin.has_subtype() && bin.subtype() == kRawSubtype) {
        AppendRaw(out, std::string_view(reinterpret_cast<const char*>(bin.data()), bin.size()));
      } else {
        out += "null";
      }
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        Append(out, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ',';
        first = false;
        AppendString(out, key);
        out += ':';
        Append(out, item);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string FormatFloat(double value) {
  if (!std::isfinite(value)) return "null";
  double abs = std::fabs(value);
  // Zero and magnitudes from 1e-6 to just below 1e21 are written in fixed notation, the rest in
  // scientific. The limits also keep the text within the 64-byte buffer, which 1e300 in fixed
  // notation would overrun.
  bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value,
                           exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, res.ptr);
  if (exponent) {
    // e-07 -> e-7, as the shortest form of the exponent.
    size_t n = text.size();
    // to_chars writes at least two exponent digits. "1e-07" has the zero at n - 2 and becomes
    // "1e-7", while "1e-10" has a 1 there and is left alone. Positive exponents start at 21 and
    // have no leading zero.
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      text.erase(n - 2, 1);
    }
  }
  return text;
}

std::string Marshal(const Json& value) {
  std::string out;
  Append(out, value);
  return out;
}

// --- the light writer ---

void JsonWriter::Separate() {
  // The comma, if one was due, went out before the key, so the value after it takes none.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // Each open container has one flag. In [1,2] the first item finds it false and sets it, and the
  // second finds it true and writes the comma. With no container open, nothing is separated.
  if (!has_member_.empty()) {
    if (has_member_.back()) out_ += ',';
    has_member_.back() = true;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  // Must run before the push, since the comma belongs to the enclosing container and not to the
  // new one.
  Separate();
  out_ += '{';
  has_member_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  out_ += '}';
  // Needs a matching BeginObject; the enclosing container's flag, already set when this object
  // began, is current again.
  has_member_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  Separate();
  out_ += '[';
  has_member_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  out_ += ']';
  has_member_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  Separate();
  // The key is escaped like any string value. One value call must follow, because after_key_
  // suppresses the next comma.
  AppendString(out_, name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::PlainKey(std::string_view name) {
  Separate();
  // Skips the escape scan, so the name must hold no quotes, backslashes, control characters or
  // other bytes that AppendString would change.
  AppendQuoted(out_, name, ":");
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  Separate();
  AppendString(out_, text);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  Separate();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  Separate();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  Separate();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Float(double value) {
  Separate();
  out_ += FormatFloat(value);
  return *this;
}

JsonWriter& JsonWriter::NumberText(std::string_view text) {
  Separate();
  // Copied without any check, so the text must already be a complete JSON value. JSONObject passes
  // members of any kind through here.
  out_.append(text);
  return *this;
}

JsonWriter& JsonWriter::Raw(std::string_view json) {
  Separate();
  // Suits JSON that may contain white space or unescaped '<', '>' and '&', at the cost of a pass
  // over the bytes.
  AppendRaw(out_, json);
  return *this;
}

JsonWriter& JsonWriter::Value(const Json& value) {
  Separate();
  Append(out_, value);
  return *this;
}

std::string JSONObject(std::initializer_list<Member> members) {
  JsonWriter w;
  w.BeginObject();
  // Only the key is escaped; m.json must already be JSON text. An empty list gives {}.
  for (const Member& m : members) w.Key(m.key).NumberText(m.json);
  w.EndObject();
  return w.Take();
}

Json RawJSON(std::string_view text) {
  // The text is copied but not parsed here. Such a value should be written by Marshal or
  // JsonWriter::Value, as the library's own dump would show it as an object listing its bytes.
  return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kRawSubtype);
}

}  // namespace mirevo::base

namespace mirevo::base {

namespace {

// The reader's events for scalar values, each handed to the reader's Put.
template <class Reader>
class ScalarEvents {
 public:
  bool null() { return Self().Put(Json(nullptr)); }
  bool boolean(bool v) { return Self().Put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return Self().Put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return Self().Put(Json(v)); }
  // The literal's source text is dropped, so digits beyond the precision of a double are lost.
  bool number_float(Json::number_float_t v, const Json::string_t&) { return Self().Put(Json(v)); }
  bool string(Json::string_t& v) { return Self().Put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return Self().Put(Json::binary(std::move(v))); }

 private:
  // Valid because each reader derives from ScalarEvents of itself. Put is private in the readers,
  // which is why they name this base a friend.
  Reader& Self() { return static_cast<Reader&>(*this); }
};

// Builds the value as the library's own reader does (a repeated member keeps its first place and takes
// the last value), finding members through a hash index instead of a scan.
class LinearBuilder : public ScalarEvents<LinearBuilder> {
 public:
  LinearBuilder(Json& root, bool throw_errors) : root_(root), throw_errors_(throw_errors) {}

  bool start_object(std::size_t) {
    Json* at = Place(Json::object());
    stack_.push_back({at, std::make_unique<std::unordered_map<std::string, size_t>>()});
    return true;
  }
  bool key(Json::string_t& k) {
    // Held until the value arrives, when Place files it in the innermost object.
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    Json* at = Place(Json::array());
    stack_.push_back({at, nullptr});
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    // Throwing carries the library's exception to the caller of ReadValue; returning false stops
    // the parse, which ParseValue turns into nullopt.
    if (throw_errors_) throw ex;
    return false;
  }

 private:
  friend ScalarEvents<LinearBuilder>;
  struct Open {
    // Points into the parent's storage. It stays good because a parent gains no members while a
    // child is open, and the child's entry is popped before the next sibling can make that storage
    // move.
    Json* value;
    std::unique_ptr<std::unordered_map<std::string, size_t>> index;  // objects only
  };
  bool Put(Json v) {
    Place(std::move(v));
    return true;
  }
  // Stores the value where the reader stands; returns where it now lives.
  Json* Place(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Open& top = stack_.back();
    if (top.value->is_array()) {
      top.value->push_back(std::move(v));
      return &top.value->back();
    }
    auto& members = *top.value->get_ptr<Json::object_t*>();
    // The index keeps positions and not addresses, since members move as the vector grows. For
    // {"a":1,"b":2,"a":3} it holds a at 0 and b at 1; the second "a" finds 0 and the result is
    // {"a":3,"b":2}. The key is copied here because it is moved into the object below.
    auto [it, fresh] = top.index->emplace(key_, members.size());
    if (!fresh) {
      Json& existing = (members.begin() + static_cast<std::ptrdiff_t>(it->second))->second;
      existing = std::move(v);
      return &existing;
    }
    // Goes to the underlying vector directly, as ordered_map's own emplace would scan the members
    // for the key again.
    members.Container::emplace_back(std::move(key_), std::move(v));
    return &members.back().second;
  }

  Json& root_;
  bool throw_errors_;
  std::vector<Open> stack_;
  std::string key_;
};

// Keeps the named scalar members of a top-level object and reads past everything else.
class MemberPicker : public ScalarEvents<MemberPicker> {
 public:
  MemberPicker(Json& out, std::initializer_list<std::string_view> names) : out_(out), names_(names) {}

  bool start_object(std::size_t) {
    // Only a top-level object makes the output an object; after a top-level array or scalar it
    // stays null, which ParseMembers reports as nullopt.
    if (depth_ == 0) out_ = Json::object();
    return Open();
  }
  bool start_array(std::size_t) { return Open(); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(Json::string_t& k) {
    // Names inside nested containers are not matched, even when they equal a wanted one.
    if (depth_ != 1) return true;
    wanted_ = std::find(names_.begin(), names_.end(), k) != names_.end();
    if (wanted_) key_ = std::move(k);
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

 private:
  friend ScalarEvents<MemberPicker>;
  bool Open() {
    ++depth_;
    // A wanted member whose value is an object or array is passed over: asking for "a" in
    // {"a":{"b":1}} gives {}. Clearing the flag also stops a later value from being filed under
    // the old key.
    wanted_ = false;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }
  bool Put(Json v) {
    // A repeated name takes its last scalar value.
    if (depth_ == 1 && wanted_) out_[key_] = std::move(v);  // at most as many members as names
    wanted_ = false;
    return true;
  }

  Json& out_;
  // Copying an initializer_list does not copy its elements, so the caller's list must outlive the
  // picker.
  std::initializer_list<std::string_view> names_;
  int depth_ = 0;
  bool wanted_ = false;
  std::string key_;
};

}  // namespace

Json ReadValue(std::istream& in) {
  Json v;
  LinearBuilder builder(v, true);
  // The final false ends the parse after one value without requiring the end of the input, so more
  // may follow in the stream. Malformed input throws.
  Json::sax_parse(in, &builder, Json::input_format_t::json, false);
  return v;
}

std::optional<Json> ParseValue(std::string_view text) {
  Json v;
  LinearBuilder builder(v, false);
  // The final true requires the whole text to be one value: "1 2" and empty text both give
  // nullopt, and a partly built tree is thrown away.
  if (!Json::sax_parse(text, &builder, Json::input_format_t::json, true)) return std::nullopt;
  return v;
}

std::optional<Json> ParseMembers(std::string_view text, std::initializer_list<std::string_view> names) {
  Json v;
  MemberPicker picker(v, names);
  // Names that are absent are simply missing from the result, so {} is a success. The text is
  // still parsed to its end, and an error after the wanted members fails the call.
  if (!Json::sax_parse(text, &picker, Json::input_format_t::json, true) || !v.is_object())
    return std::nullopt;
  return v;
}

bool SkipValue(std::istream& in) {
  // Checks the syntax of one value without building it; malformed input gives false instead of an
  // exception.
  nlohmann::detail::json_sax_acceptor<Json> skip;
  return Json::sax_parse(in, &skip, Json::input_format_t::json, false);
}

}  // namespace mirevo::base
