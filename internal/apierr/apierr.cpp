#include "internal/apierr/apierr.h"

#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "internal/base/errors.h"
#include "internal/base/strings.h"
#include "internal/db/conn.h"

namespace mirevo::apierr {

APIError::APIError(int status, std::string code, std::string message, Json details)
    : status_(status), code_(std::move(code)), message_(std::move(message)), details_(std::move(details)) {
  text_ = code_ + ": " + message_;
}

Json APIError::ToJSON() const {
  Json j = Json::object();
  j["code"] = code_;
  j["message"] = message_;
  if (details_.is_object() && !details_.empty()) j["details"] = details_;
  return j;
}

APIError ErrBadRequest(std::string m) { return APIError(400, "bad_request", std::move(m)); }
APIError ErrUnauthorized(std::string m) { return APIError(401, "unauthorized", std::move(m)); }
APIError ErrForbidden(std::string m) { return APIError(403, "forbidden", std::move(m)); }
APIError ErrNotFound(std::string m) { return APIError(404, "not_found", std::move(m)); }
APIError ErrConflict(std::string m) { return APIError(409, "conflict", std::move(m)); }
APIError ErrState(std::string m) { return APIError(409, "invalid_state", std::move(m)); }
APIError ErrValidation(std::string m) { return APIError(422, "validation", std::move(m)); }
APIError ErrRateLimited(std::string m) { return APIError(429, "rate_limited", std::move(m)); }
APIError ErrInternal(std::string m) { return APIError(500, "internal_error", std::move(m)); }

void WriteJSON(Response& w, int status, const Json& value) {
  w.SetHeader("Content-Type", "application/json; charset=utf-8");
  w.status = status;
  w.body = base::Marshal(value);
  w.body += '\n';
}

Json Data(Json value) {
  Json j = Json::object();
  j["data"] = std::move(value);
  return j;
}

namespace {

void ErrorLine(const std::string& text) {
  std::string line = "APIERROR: " + text + "\n";
  size_t off = 0;
  while (off < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + off, line.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    off += static_cast<size_t>(n);
  }
}

void WriteEnvelope(Response& w, const APIError& e) {
  Json j = Json::object();
  j["error"] = e.ToJSON();
  WriteJSON(w, e.Status(), j);
}

std::optional<APIError> MapSQLState(const db::PgError& pg) {
  const std::string& s = pg.SQLState();
  const char* retry = "Concurrent update conflict \u2014 please retry";
  if (s == "23503") return ErrValidation("Referenced record does not exist");
  if (s == "23505") return ErrConflict("Duplicate value violates a unique constraint");
  if (s == "23514") return ErrValidation("Value is not allowed for this field");
  if (s == "23502") return ErrValidation("A required field is missing");
  if (s == "22P02") return ErrValidation("Invalid value format");
  if (s == "22003" || s == "22007" || s == "22008" || s == "22012") return ErrValidation("Invalid numeric value");
  if (s == "40001" || s == "40P01") return ErrConflict(retry);
  if (base::StartsWith(s, "23")) return ErrValidation("Invalid data: " + pg.ConstraintName());
  return std::nullopt;
}

}  // namespace

std::optional<APIError> PgErrorToAPI(const std::exception_ptr& error) {
  auto pg = base::FindInChain<db::PgError>(error);
  if (!pg) return std::nullopt;
  return MapSQLState(*pg);
}

std::exception_ptr ErrNoRows(const std::exception_ptr& error) {
  if (!error) return error;
  try {
    std::rethrow_exception(error);
  } catch (const std::nested_exception&) {
    return error;  // a wrapper, even around a no-row error
  } catch (const db::NoRowsError&) {
    return std::make_exception_ptr(ErrNotFound("Resource not found"));
  } catch (...) {
    return error;
  }
}

void WriteError(Response& w, const std::exception_ptr& error) {
  ErrorLine(base::Message(error));
  try {
    std::rethrow_exception(error);
  } catch (const std::nested_exception&) {
    // Wrapped: only a PostgreSQL cause can still be mapped.
  } catch (const APIError& e) {
    WriteEnvelope(w, e);
    return;
  } catch (...) {
  }
  if (auto mapped = PgErrorToAPI(error)) {
    WriteEnvelope(w, *mapped);
    return;
  }
  WriteEnvelope(w, ErrInternal("Internal server error"));
}

Json ListPayload(Json data, int64_t page, int64_t per_page, int64_t total) {
  Json j = Json::object();
  j["data"] = std::move(data);
  j["page"] = page;
  j["per_page"] = per_page;
  j["total"] = total;
  return j;
}

void WriteList(Response& w, int status, Json data, int64_t page, int64_t per_page, int64_t total) {
  WriteJSON(w, status, ListPayload(std::move(data), page, per_page, total));
}

Page PageParams(const Request& r) {
  Page p{1, 25};
  if (auto n = base::ParseInt(r.query.Get("page")); n && *n >= 1) p.page = *n;
  if (auto n = base::ParseInt(r.query.Get("per_page")); n && *n >= 1) p.per_page = *n > 200 ? 200 : *n;
  return p;
}

Range DateRange(const Request& r) {
  std::string from = r.query.Get("from");
  std::string to = r.query.Get("to");
  if (from.empty() && to.empty()) return {"", "", false};
  if (from.empty()) from = "1970-01-01";
  if (to.empty()) to = base::TodayUTC();
  return {from, to, true};
}

void CSVResponse(Response& w, std::string_view file_name, std::string_view data) {
  std::string name;
  for (char c : file_name) {
    if (c != '"') name += c;
  }
  w.SetHeader("Content-Type", "text/csv; charset=utf-8");
  w.SetHeader("Content-Disposition", "attachment; filename=\"" + name + "\"");
  w.status = 200;
  w.body = "\xEF\xBB\xBF";
  w.body.append(data);
}

// --- user info ---

namespace {
const char kUserKey = 0;
}

Json UserInfo::ToJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["username"] = username;
  j["display_name"] = display_name;
  j["roles"] = roles;
  j["permissions"] = permissions;
  j["branch_id"] = branch_id;
  return j;
}

base::Context WithUser(const base::Context& ctx, UserInfo user) {
  return ctx.WithValue(&kUserKey, std::make_shared<const UserInfo>(std::move(user)));
}

const UserInfo* CurrentUser(const base::Context& ctx) {
  return static_cast<const UserInfo*>(ctx.Value(&kUserKey));
}

// --- bodies ---

namespace detail {

std::string JSONKind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    case Json::value_t::number_float: return "number " + base::FormatFloat(v.get<double>());
    default: return "number";
  }
}

void TypeMismatch(const Json& v, const std::string& path, const char* want) {
  std::string where = path.empty() ? "value" : "field " + base::Quote(path);
  throw DecodeError{"json: cannot unmarshal " + JSONKind(v) + " into " + where + " of type " + want};
}

void DecodeObject(const Json& v, const std::string& path, const std::vector<std::string>& names,
                  const std::function<void(size_t, const Json&, const std::string&)>& set) {
  if (!v.is_object()) TypeMismatch(v, path, "object");
  // Members in document order; the first problem wins.
  for (const auto& [key, item] : v.items()) {
    size_t i = 0;
    while (i < names.size() && names[i] != key) ++i;
    if (i == names.size()) throw DecodeError{"json: unknown field " + base::Quote(key)};
    set(i, item, path.empty() ? key : path + "." + key);
  }
}

}  // namespace detail

Json ReadJSONBody(const Request& r) {
  const std::string& body = r.body;
  bool over = r.body_truncated || body.size() > kMaxBodyBytes;
  std::string_view head(body.data(), std::min(body.size(), kMaxBodyBytes));
  size_t first = head.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    throw ErrBadRequest(over ? "Invalid JSON body: http: request body too large" : "Invalid JSON body: EOF");
  }
  // Nesting is bounded before anything recursive touches the value.
  int depth = 0;
  bool in_string = false;
  for (size_t i = first; i < head.size(); ++i) {
    char c = head[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) throw ErrBadRequest("Invalid JSON body: exceeded max depth");
    } else if (c == ']' || c == '}') {
      if (--depth <= 0) break;
    }
  }
  std::istringstream in{std::string(head)};
  Json v;
  try {
    in >> v;
  } catch (const Json::out_of_range&) {
    // A number beyond what a double holds (1e400) is a value out of range, like the database's.
    if (over) throw ErrBadRequest("Invalid JSON body: http: request body too large");
    throw ErrValidation("Invalid numeric value");
  } catch (const Json::exception& e) {
    if (over) throw ErrBadRequest("Invalid JSON body: http: request body too large");
    std::string text = e.what();
    if (size_t close = text.find("] "); text.rfind("[json.exception", 0) == 0 && close != std::string::npos) {
      text = text.substr(close + 2);
    }
    throw ErrBadRequest("Invalid JSON body: " + text);
  }
  // A number cut off by the limit still parses; only a value with its own end is known complete.
  if (over && v.is_number()) throw ErrBadRequest("Invalid JSON body: http: request body too large");
  return v;
}

}  // namespace mirevo::apierr
