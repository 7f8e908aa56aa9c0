// Records: plain structs that list their members once, in `static constexpr auto Fields()`, and that
// list drives their JSON encoding (here), their strict decoding from request bodies (apierr/decode.h) and
// their reading from result rows (db/scan.h). Also the light JSON writer all answers are written with.
//
//   struct Category {
//     std::string id, name;
//     std::optional<std::string> icon;
//     static constexpr auto Fields() {
//       return std::tuple{base::F("id", &Category::id), base::F("name", &Category::name),
//                         base::F("icon", &Category::icon)};
//     }
//   };
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/base/decimal.h"
#include "internal/base/json_fwd.h"

namespace mirevo::base {

// A JSON document passed through as the database rendered it; written compacted.
struct RawJson {
  std::string text;
};

enum FieldFlag : unsigned {
  kOmitEmpty = 1,  // left out of the answer when it is an empty list or an absent optional
  kNoDecode = 2,   // written in answers, never taken from a body
  kNoEncode = 4,   // taken from a body, never written
  kNoRow = 8,      // not read from a result row
  kNumber = 16,    // a decimal written as a JSON number rather than as its text
  // Decimals taken from a body (apierr/decode.h). Money changes hands in cents, and an order line's
  // quantity column keeps two places: rounded once, half away from zero, to two places from the number
  // as written, then held at the type's scale.
  kTwoPlaces = 32,
  // A number above zero that rounds to zero is refused (422 "Value is not allowed for this field"), as
  // the column's CHECK (> 0) would refuse it; 0 and numbers below it are left to the service's message.
  kNoVanish = 64,
  // A derived figure that a body may carry back as the text it was answered in: it must be a string
  // (or null) as the answer had it, and it is not used.
  kSentBack = 128,
};

template <class C, class M>
struct Field {
  const char* name;
  M C::*member;
  unsigned flags;
};

template <class C, class M>
constexpr Field<C, M> F(const char* name, M C::*member, unsigned flags = 0) {
  return Field<C, M>{name, member, flags};
}

template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(T::Fields())>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};
// Ordered key/value pairs, written as an object in their order.
template <class T>
struct IsPairList : std::false_type {};
template <class T>
struct IsPairList<std::vector<std::pair<std::string, T>>> : std::true_type {};
template <class T>
struct IsFixed : std::false_type {};
template <int S>
struct IsFixed<Fixed<S>> : std::true_type {};

// Whether every field name of the record is a plain identifier, which JSON takes as it stands.
template <class T>
constexpr bool PlainFieldNames() {
  return std::apply(
      [](const auto&... f) {
        auto plain = [](const char* name) {
          for (const char* c = name; *c; ++c) {
            if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                  *c == '_'))
              return false;
          }
          return *name != '\0';
        };
        return (plain(f.name) && ...);
      },
      T::Fields());
}

// Calls fn(field) for each field of the record type, in order.
template <class T, class Fn>
void ForEachField(Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, T::Fields());
}

// Compact JSON text, escaped exactly as Marshal writes it.
class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view name);
  // A key that needs no escaping (a field name: see PlainFieldNames).
  JsonWriter& PlainKey(std::string_view name);
  JsonWriter& String(std::string_view text);
  JsonWriter& Int(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  JsonWriter& Float(double value);
  // A number already in JSON form (a decimal's shortest text).
  JsonWriter& NumberText(std::string_view text);
  // JSON text, compacted.
  JsonWriter& Raw(std::string_view json);
  JsonWriter& Value(const Json& value);

  const std::string& Text() const { return out_; }
  // The text so far; writing may go on after it (the text then continues where this left off).
  std::string Take() {
    std::string text = std::move(out_);
    out_.clear();
    return text;
  }
  // Room for `bytes` of text before the next allocation.
  void Reserve(size_t bytes) { out_.reserve(bytes); }

 private:
  void Separate();
  std::string out_;
  // Per open container: whether it has a member yet.
  std::vector<bool> has_member_;
  bool after_key_ = false;
};

template <class T>
void EncodeValue(JsonWriter& w, const T& v, unsigned flags = 0);

template <class T>
void EncodeRecord(JsonWriter& w, const T& rec) {
  static_assert(PlainFieldNames<T>(), "field names are written without escaping");
  w.BeginObject();
  ForEachField<T>([&](const auto& f) {
    if (f.flags & kNoEncode) return;
    const auto& value = rec.*(f.member);
    using M = std::decay_t<decltype(value)>;
    if (f.flags & kOmitEmpty) {
      if constexpr (IsOptional<M>::value) {
        if (!value) return;
      } else if constexpr (IsVector<M>::value) {
        if (value.empty()) return;
      }
    }
    w.PlainKey(f.name);
    EncodeValue(w, value, f.flags);
  });
  w.EndObject();
}

template <class T>
void EncodeValue(JsonWriter& w, const T& v, unsigned flags) {
  if constexpr (std::is_same_v<T, std::string>) {
    w.String(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.Bool(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.Int(static_cast<int64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    w.Float(v);
  } else if constexpr (IsFixed<T>::value) {
    if (flags & kNumber) {
      w.NumberText(v.Number());
    } else {
      w.String(v.Text());
    }
  } else if constexpr (std::is_same_v<T, RawJson>) {
    w.Raw(v.text);
  } else if constexpr (std::is_same_v<T, Json>) {
    w.Value(v);
  } else if constexpr (IsOptional<T>::value) {
    if (v) {
      EncodeValue(w, *v, flags);
    } else {
      w.Null();
    }
  } else if constexpr (IsPairList<T>::value) {
    w.BeginObject();
    for (const auto& [key, item] : v) {
      w.Key(key);
      EncodeValue(w, item, flags);
    }
    w.EndObject();
  } else if constexpr (IsVector<T>::value) {
    w.BeginArray();
    for (const auto& item : v) EncodeValue(w, item, flags);
    w.EndArray();
  } else if constexpr (IsStringMap<T>::value) {
    w.BeginObject();
    for (const auto& [key, item] : v) {
      w.Key(key);
      EncodeValue(w, item, flags);
    }
    w.EndObject();
  } else {
    static_assert(IsRecord<T>::value, "a record lists its members in Fields()");
    EncodeRecord(w, v);
  }
}

// The value's JSON text.
template <class T>
std::string ToJSONText(const T& v) {
  JsonWriter w;
  EncodeValue(w, v);
  return w.Take();
}

// One member of a small flat object, such as an audit row's after-image: JSONObject({{"delta", d}}).
struct Member {
  template <class T>
  Member(const char* k, const T& v) : key(k), json(ToJSONText(v)) {}
  template <int S>
  Member(const char* k, Fixed<S> v) : key(k), json(v.Number()) {}  // decimals as JSON numbers
  Member(const char* k, const char* text) : key(k), json(ToJSONText(std::string(text))) {}

  const char* key;
  std::string json;
};

std::string JSONObject(std::initializer_list<Member> members);

}  // namespace mirevo::base
