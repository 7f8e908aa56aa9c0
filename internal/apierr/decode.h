// Strict request bodies: a record's field list names every member a body may hold; an unknown member,
// or one of the wrong type, is refused with 400 naming its path. The templates here only walk the
// record; reading the JSON itself happens behind non-template functions, so this header stays light.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "internal/apierr/error.h"
#include "internal/base/record.h"
#include "internal/httpserver/http.h"

namespace mirevo::apierr {

inline constexpr size_t kMaxBodyBytes = httpserver::kMaxBodyBytes;
// Deeper nesting is refused (400) before the value is built.
inline constexpr int kMaxDepth = 10000;

// Reads the first JSON value of the body (at most 2 MiB; whatever follows is ignored).
// Throws 400 "Invalid JSON body: ..." on failure, and 422 "Invalid numeric value" for a number beyond
// the range of a double.
Json ReadJSONBody(const httpserver::Request& r);
// The same value, or nullopt where ReadJSONBody refuses the body: for the few routes whose body is only
// a hint that must never stop them.
std::optional<Json> LenientJSONBody(const httpserver::Request& r);

namespace detail {

struct DecodeError {
  std::string text;
};

using Visit = std::function<void(size_t index, const Json& item, const std::string& path)>;

bool IsNull(const Json& v);
void DecodeLeaf(const Json& v, std::string& out, const std::string& path);
void DecodeLeaf(const Json& v, bool& out, const std::string& path);
void DecodeLeaf(const Json& v, double& out, const std::string& path);
void DecodeLeaf(const Json& v, Json& out, const std::string& path);
void DecodeLeaf(const Json& v, base::RawJson& out, const std::string& path);
// An integer within [lo, hi].
int64_t DecodeInteger(const Json& v, const std::string& path, int64_t lo, int64_t hi);
// A JSON number, read exactly from its shortest text at the scale; beyond the range: NumericError.
// `flags` may hold base::kTwoPlaces and base::kNoVanish.
int64_t DecodeDecimal(const Json& v, int scale, const std::string& path, unsigned flags = 0);
// Array items in order; `count` is told the size first.
void DecodeArray(const Json& v, const std::string& path, const std::function<void(size_t)>& count,
                 const Visit& item);
// Object members in document order; `index` is the member's place in `names`.
void DecodeObject(const Json& v, const std::string& path, const std::vector<const char*>& names,
                  const Visit& member);
void DecodeMap(
    const Json& v, const std::string& path,
    const std::function<void(const std::string& key, const Json& item, const std::string& p)>& member);
// Parses the body and hands its value to fn, turning decoding errors into 400.
void WithBody(const httpserver::Request& r, const std::function<void(const Json&)>& fn);
// fn over the body's value when it has one; false when there is none or fn refuses it.
bool Lenient(const httpserver::Request& r, const std::function<void(const Json&)>& fn);

template <class T>
void DecodeValue(const Json& v, T& out, const std::string& path);

template <class T>
const std::vector<const char*>& DecodableNames() {
  static const std::vector<const char*> names = [] {
    std::vector<const char*> n;
    base::ForEachField<T>([&](const auto& f) {
      if (!(f.flags & base::kNoDecode)) n.push_back(f.name);
    });
    return n;
  }();
  return names;
}

// A member with the flags of its field: a decimal may be rounded or refused as its field says.
template <class T>
void DecodeField(const Json& v, T& out, const std::string& path, unsigned flags) {
  if (flags & base::kSentBack) {
    std::string ignored;
    DecodeValue(v, ignored, path);
    return;
  }
  if constexpr (base::IsFixed<T>::value) {
    if ((flags & (base::kTwoPlaces | base::kNoVanish)) && !IsNull(v)) {
      out = T::FromUnits(DecodeDecimal(v, T::kScale, path, flags));
      return;
    }
  }
  DecodeValue(v, out, path);
}

template <class T>
void DecodeRecord(const Json& v, T& out, const std::string& path) {
  DecodeObject(v, path, DecodableNames<T>(), [&out](size_t index, const Json& item, const std::string& p) {
    size_t k = 0;
    base::ForEachField<T>([&](const auto& f) {
      if (f.flags & base::kNoDecode) return;
      if (k++ == index) DecodeField(item, out.*(f.member), p, f.flags);
    });
  });
}

template <class T>
void DecodeValue(const Json& v, T& out, const std::string& path) {
  if constexpr (base::IsOptional<T>::value) {
    if (IsNull(v)) {
      out.reset();
      return;
    }
    typename T::value_type inner{};
    if (out) inner = *out;
    DecodeValue(v, inner, path);
    out = std::move(inner);
  } else if constexpr (std::is_same_v<T, Json>) {
    DecodeLeaf(v, out, path);
  } else if (IsNull(v)) {
    // A null member leaves a plain field as it was.
    return;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                       std::is_same_v<T, double> || std::is_same_v<T, base::RawJson>) {
    DecodeLeaf(v, out, path);
  } else if constexpr (std::is_integral_v<T>) {
    out = static_cast<T>(DecodeInteger(v, path, static_cast<int64_t>(std::numeric_limits<T>::min()),
                                       static_cast<int64_t>(std::numeric_limits<T>::max())));
  } else if constexpr (base::IsFixed<T>::value) {
    out = T::FromUnits(DecodeDecimal(v, T::kScale, path));
  } else if constexpr (base::IsVector<T>::value) {
    T items;
    DecodeArray(
        v, path, [&items](size_t n) { items.reserve(n); },
        [&items](size_t, const Json& item, const std::string& p) {
          typename T::value_type value{};
          DecodeValue(item, value, p);
          items.push_back(std::move(value));
        });
    out = std::move(items);
  } else if constexpr (base::IsStringMap<T>::value) {
    DecodeMap(v, path, [&out](const std::string& key, const Json& item, const std::string& p) {
      typename T::mapped_type value{};
      DecodeValue(item, value, p);
      out[key] = std::move(value);
    });
  } else {
    static_assert(base::IsRecord<T>::value, "a body record lists its members in Fields()");
    DecodeRecord(v, out, path);
  }
}

}  // namespace detail

// Decodes the body strictly into `dest` (a record, a map, a list or a Json). A body of only null leaves
// `dest` as it was. Throws 400 "Invalid JSON body: ...".
template <class T>
void JSONBody(const httpserver::Request& r, T& dest) {
  detail::WithBody(r, [&dest](const Json& v) { detail::DecodeValue(v, dest, ""); });
}

// Decodes the body as JSONBody does, but a body that does not decode stops nothing: what was read
// before the fault stands in `dest`. False when the body was not wholly taken.
template <class T>
bool LenientBody(const httpserver::Request& r, T& dest) {
  return detail::Lenient(r, [&dest](const Json& v) { detail::DecodeValue(v, dest, ""); });
}

template <class T>
T Body(const httpserver::Request& r) {
  T dest{};
  JSONBody(r, dest);
  return dest;
}

}  // namespace mirevo::apierr
