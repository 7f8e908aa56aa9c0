// What every API handler uses to read a request and to answer it: the error record and its
// envelope, the one mapping of PostgreSQL errors, the JSON and list writers, paging and date-range
// parameters, strict JSON bodies, CSV attachments and the signed-in user of a request.
#pragma once

#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json.h"
#include "internal/httpserver/http.h"

namespace mirevo::apierr {

using httpserver::Request;
using httpserver::Response;

// The error of a failed call; its text is "code: message".
class APIError : public std::exception {
 public:
  APIError(int status, std::string code, std::string message, Json details = Json::object());

  int Status() const { return status_; }
  const std::string& Code() const { return code_; }
  const std::string& Message() const { return message_; }
  const Json& Details() const { return details_; }
  std::string Error() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }
  // {"code":..,"message":..[,"details":..]}
  Json ToJSON() const;

 private:
  int status_;
  std::string code_;
  std::string message_;
  Json details_;
  std::string text_;
};

APIError ErrBadRequest(std::string message);
APIError ErrUnauthorized(std::string message);
APIError ErrForbidden(std::string message);
APIError ErrNotFound(std::string message);
APIError ErrConflict(std::string message);
APIError ErrState(std::string message);
APIError ErrValidation(std::string message);
APIError ErrRateLimited(std::string message);
APIError ErrInternal(std::string message);

// Content-Type application/json; charset=utf-8, the status, the value and a line feed.
void WriteJSON(Response& w, int status, const Json& value);
// {"data": value}
Json Data(Json value);

// Answers a failure: one "APIERROR: <text>" line on standard error, then the envelope of an
// APIError (only when the error is itself one), of a mapped PostgreSQL error, or 500.
void WriteError(Response& w, const std::exception_ptr& error);

// The API error for a PostgreSQL error anywhere in the chain of wrapped causes; nullopt when there
// is none or its SQLSTATE is not mapped.
std::optional<APIError> PgErrorToAPI(const std::exception_ptr& error);

// A single-row query's own no-row error becomes 404 "Resource not found"; anything else, a wrapped
// no-row error included, comes back unchanged.
std::exception_ptr ErrNoRows(const std::exception_ptr& error);

void WriteList(Response& w, int status, Json data, int64_t page, int64_t per_page, int64_t total);
// The list payload {"data","page","per_page","total"}.
Json ListPayload(Json data, int64_t page, int64_t per_page, int64_t total);

struct Page {
  int64_t page;
  int64_t per_page;
  int64_t Offset() const { return (page - 1) * per_page; }
};
Page PageParams(const Request& r);

struct Range {
  std::string from;
  std::string to;
  bool given;
};
Range DateRange(const Request& r);

void CSVResponse(Response& w, std::string_view file_name, std::string_view data);

// --- the signed-in user ---

struct UserInfo {
  std::string id;
  std::string username;
  std::string display_name;
  std::vector<std::string> roles;
  std::vector<std::string> permissions;
  std::string branch_id;

  Json ToJSON() const;
};

base::Context WithUser(const base::Context& ctx, UserInfo user);
// nullptr when the context carries no user.
const UserInfo* CurrentUser(const base::Context& ctx);

// --- strict JSON bodies ---

inline constexpr size_t kMaxBodyBytes = 2097152;
// Deeper nesting is refused (400) before the value is built.
inline constexpr int kMaxDepth = 10000;

// Reads the first JSON value of the body (at most 2 MiB; whatever follows is ignored).
// Throws 400 "Invalid JSON body: ..." on failure, and 422 "Invalid numeric value" for a number beyond
// the range of a double.
Json ReadJSONBody(const Request& r);

class Decoder;

namespace detail {

struct DecodeError {
  std::string text;
};

template <class T, class = void>
struct HasFields : std::false_type {};
template <class T>
struct HasFields<T, std::void_t<decltype(std::declval<T&>().DecodeFields(std::declval<Decoder&>()))>>
    : std::true_type {};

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

std::string JSONKind(const Json& v);
[[noreturn]] void TypeMismatch(const Json& v, const std::string& path, const char* want);
void DecodeObject(const Json& v, const std::string& path, const std::vector<std::string>& names,
                  const std::function<void(size_t, const Json&, const std::string&)>& set);

template <class T>
void DecodeValue(const Json& v, T& out, const std::string& path);

}  // namespace detail

// Declares the members of a record for strict decoding: every member of the JSON object must be
// declared; a declared member that is absent leaves its field as it was, and null leaves a plain
// field as it was and empties an optional one.
class Decoder {
 public:
  template <class T>
  Decoder& Field(std::string name, T& out) {
    names_.push_back(std::move(name));
    setters_.push_back([&out](const Json& v, const std::string& path) { detail::DecodeValue(v, out, path); });
    return *this;
  }

 private:
  template <class T>
  friend void detail::DecodeValue(const Json& v, T& out, const std::string& path);
  std::vector<std::string> names_;
  std::vector<std::function<void(const Json&, const std::string&)>> setters_;
};

namespace detail {

template <class T>
void DecodeValue(const Json& v, T& out, const std::string& path) {
  if constexpr (IsOptional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    typename T::value_type inner{};
    if (out) inner = *out;
    DecodeValue(v, inner, path);
    out = std::move(inner);
  } else if constexpr (std::is_same_v<T, Json>) {
    out = v;
  } else if (v.is_null()) {
    return;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) TypeMismatch(v, path, "string");
    out = v.template get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) TypeMismatch(v, path, "boolean");
    out = v.template get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (v.is_number_unsigned()) {
      auto n = v.template get<uint64_t>();
      if (n > static_cast<uint64_t>(std::numeric_limits<T>::max())) TypeMismatch(v, path, "integer");
      out = static_cast<T>(n);
    } else if (v.is_number_integer()) {
      auto n = v.template get<int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (n < 0 || static_cast<uint64_t>(n) > std::numeric_limits<T>::max()) TypeMismatch(v, path, "integer");
      } else {
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) TypeMismatch(v, path, "integer");
      }
      out = static_cast<T>(n);
    } else {
      TypeMismatch(v, path, "integer");
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!v.is_number()) TypeMismatch(v, path, "number");
    out = v.template get<T>();
  } else if constexpr (IsVector<T>::value) {
    if (!v.is_array()) TypeMismatch(v, path, "array");
    T items;
    items.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      typename T::value_type item{};
      DecodeValue(v[i], item, path + "[" + std::to_string(i) + "]");
      items.push_back(std::move(item));
    }
    out = std::move(items);
  } else if constexpr (IsStringMap<T>::value) {
    if (!v.is_object()) TypeMismatch(v, path, "object");
    for (const auto& [key, item] : v.items()) {
      typename T::mapped_type value{};
      DecodeValue(item, value, path.empty() ? key : path + "." + key);
      out[key] = std::move(value);
    }
  } else {
    static_assert(HasFields<T>::value, "a body record declares its members with DecodeFields(Decoder&)");
    Decoder d;
    out.DecodeFields(d);
    DecodeObject(v, path, d.names_,
                 [&d](size_t i, const Json& item, const std::string& p) { d.setters_[i](item, p); });
  }
}

}  // namespace detail

// Decodes the body strictly into `dest` (a record with DecodeFields, a map, a list or a Json).
// A body of only null leaves `dest` as it was. Throws 400 "Invalid JSON body: ...".
template <class T>
void JSONBody(const Request& r, T& dest) {
  Json v = ReadJSONBody(r);
  try {
    detail::DecodeValue(v, dest, "");
  } catch (const detail::DecodeError& e) {
    throw ErrBadRequest("Invalid JSON body: " + e.text);
  }
}

}  // namespace mirevo::apierr
