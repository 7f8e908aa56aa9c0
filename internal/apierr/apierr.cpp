/*
 * Turns handler results and failures into HTTP answers, and request bodies and query parameters
 * into checked values. A body is parsed once by ParseBody, then walked by the decode functions,
 * which throw on the first problem. Whatever a handler throws is caught in Endpoint and passed to
 * WriteError, which logs it, picks an APIError for it and writes the envelope. The signed-in user
 * travels separately, in the request's context, where WithUser puts it and the actor functions
 * find it.
 */
#include "internal/apierr/apierr.h"

#include <unistd.h>

#include <cerrno>
#include <limits>
#include <sstream>

#include "internal/base/decimal.h"
#include "internal/base/errors.h"
#include "internal/base/strings.h"
#include "internal/db/conn.h"

namespace mirevo::apierr {

APIError::APIError(int status, std::string code, std::string message)
    : status_(status), code_(std::move(code)), message_(std::move(message)) {
  // Built from the members, because the parameters have already been moved from.
  text_ = code_ + ": " + message_;
}

APIError::APIError(int status, std::string code, std::string message, Json details)
    : APIError(status, std::move(code), std::move(message)) {
  // Held through a shared pointer to a constant, so copies of the error share one details value
  // and none can change it for the others.
  details_ = std::make_shared<const Json>(std::move(details));
}

const Json& APIError::Details() const {
  static const Json empty = Json::object();
  return details_ ? *details_ : empty;
}

Json APIError::ToJSON() const {
  Json j = Json::object();
  j["code"] = code_;
  j["message"] = message_;
  // Details that are empty or not an object are left out, so a client never sees an empty
  // "details" member.
  if (details_ && details_->is_object() && !details_->empty()) j["details"] = *details_;
  return j;
}

APIError ErrBadRequest(std::string m) {
  return APIError(400, "bad_request", std::move(m));
}
APIError ErrUnauthorized(std::string m) {
  return APIError(401, "unauthorized", std::move(m));
}
APIError ErrForbidden(std::string m) {
  return APIError(403, "forbidden", std::move(m));
}
APIError ErrNotFound(std::string m) {
  return APIError(404, "not_found", std::move(m));
}
APIError ErrConflict(std::string m) {
  return APIError(409, "conflict", std::move(m));
}
APIError ErrState(std::string m) {
  // Shares status 409 with ErrConflict; only the code tells a client that the record's state, not
  // a clash, was the cause.
  return APIError(409, "invalid_state", std::move(m));
}
APIError ErrValidation(std::string m) {
  return APIError(422, "validation", std::move(m));
}
APIError ErrRateLimited(std::string m) {
  return APIError(429, "rate_limited", std::move(m));
}
APIError ErrUnavailable(std::string m) {
  return APIError(503, "unavailable", std::move(m));
}
APIError ErrInternal(std::string m) {
  return APIError(500, "internal_error", std::move(m));
}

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
  // Database messages quote what the client sent: a line break there must not start a line of its own.
  std::string line = "APIERROR: " + base::EscapeControls(text) + "\n";
  // A write may take only part of the line, so the loop goes on from the first unsent byte. An
  // interrupted call is repeated; any other failure drops the rest quietly, since the client's
  // answer must still go out.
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

// The tree of database errors by kind; within a kind the SQLSTATE picks the message.
std::optional<APIError> MapPgError(const db::PgError& pg) {
  const std::string& s = pg.SQLState();
  // The specific integrity kinds are asked about before IntegrityViolation, so the general branch
  // cannot take an error that has a message of its own.
  if (dynamic_cast<const db::ForeignKeyViolation*>(&pg))
    return ErrValidation("Referenced record does not exist");
  if (dynamic_cast<const db::UniqueViolation*>(&pg))
    return ErrConflict("Duplicate value violates a unique constraint");
  if (dynamic_cast<const db::CheckViolation*>(&pg))
    return ErrValidation("Value is not allowed for this field");
  if (dynamic_cast<const db::IntegrityViolation*>(&pg)) {
    // SQLSTATE 23502 is a missing NOT NULL value. Other integrity errors, such as an exclusion
    // constraint's 23P01, name their constraint; when there is no name the message ends after the
    // colon and blank.
    if (s == "23502") return ErrValidation("A required field is missing");
    return ErrValidation("Invalid data: " + pg.ConstraintName());
  }
  if (dynamic_cast<const db::DataException*>(&pg)) {
    // Numeric overflow, bad or out-of-range dates, a bad time zone offset and division by zero
    // share one message, so '2025-02-30'::date is also answered with "Invalid numeric value".
    if (s == "22003" || s == "22007" || s == "22008" || s == "22009" || s == "22012")
      return ErrValidation("Invalid numeric value");
    // A malformed value (22P02), a NUL or bytes that are not UTF-8 (22021), a \u0000 inside a JSON
    // document (22P05): every data exception is about a value the client sent (a LIKE pattern ending in
    // a backslash, say), never a fault of the server.
    return ErrValidation("Invalid value format");
  }
  if (dynamic_cast<const db::SerializationFailure*>(&pg)) return ErrConflict(kRetryMessage);
  if (dynamic_cast<const db::ConnError*>(&pg)) return ErrUnavailable("Service unavailable");
  // An error of the server's own making, such as 42P01 for an unknown table, ends here and becomes
  // a 500 in WriteError.
  return std::nullopt;
}

}  // namespace

std::optional<APIError> PgErrorToAPI(const std::exception_ptr& error) {
  std::optional<APIError> mapped;
  base::VisitInChain<db::PgError>(error, [&](const db::PgError& pg) { mapped = MapPgError(pg); });
  // Empty both when the chain holds no PostgreSQL error and when it holds one without a mapping;
  // callers cannot tell the two apart.
  return mapped;
}

std::exception_ptr ErrNoRows(const std::exception_ptr& error) {
  // Rethrowing a null exception_ptr is undefined, so null goes straight back.
  if (!error) return error;
  // The order of the catch clauses matters: an exception thrown with a nested cause can also match
  // its own type, so the wrapper test has to come first.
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

namespace {

// The envelope's error for a failure that is not wrapped, nullopt for anything else.
std::optional<APIError> OwnAnswer(const std::exception_ptr& error) {
  try {
    // The error must not be null here. As in ErrNoRows, the nested test precedes the others,
    // otherwise a wrapped APIError would be answered as itself.
    std::rethrow_exception(error);
  } catch (const std::nested_exception&) {
    return std::nullopt;  // wrapped: only a PostgreSQL cause can still be mapped
  } catch (const APIError& e) {
    return e;
  } catch (const base::NumericError&) {
    return ErrValidation("Invalid numeric value");
  } catch (...) {
    return std::nullopt;  // answered 500 (a misplaced ops::CommitThenRefuse among them)
  }
}

}  // namespace

void WriteError(Response& w, const std::exception_ptr& error) {
  ErrorLine(base::Message(error));
  // The error's own type is tried first, then the chain. A wrapped unique violation gets nothing
  // from OwnAnswer but 409 from PgErrorToAPI; a wrapped ErrNotFound gets nothing from either and
  // ends as 500.
  std::optional<APIError> answer = OwnAnswer(error);
  if (!answer) answer = PgErrorToAPI(error);
  WriteEnvelope(w, answer ? *answer : ErrInternal("Internal server error"));
}

httpserver::Handler Endpoint(httpserver::Handler h) {
  return [h = std::move(h)](Request& r) {
    try {
      return h(r);
    } catch (...) {
      // A fresh response, so no header or body the handler had begun can mix with the envelope.
      // The catch-all also covers thrown values that are not exceptions, such as an int.
      Response w;
      WriteError(w, std::current_exception());
      return w;
    }
  };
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

int64_t Page::Offset() const {
  // Also keeps a zero per_page away from the division below.
  if (page <= 1 || per_page <= 0) return 0;
  // Compares by division because the product itself could overflow. Page 3 of 10 gives 20; a page
  // near the int64 limit gives the largest int64, an offset past any real row.
  if (page - 1 > std::numeric_limits<int64_t>::max() / per_page) return std::numeric_limits<int64_t>::max();
  return (page - 1) * per_page;
}

Page PageParams(const Request& r) {
  Page p{1, 25};
  // Text that is not a whole number, or is below 1, leaves the default in place rather than
  // failing the request. A per_page above 200 is lowered to 200, while page has no upper bound,
  // which is why Offset clamps.
  if (auto n = base::ParseInt(r.query.Get("page")); n && *n >= 1) p.page = *n;
  if (auto n = base::ParseInt(r.query.Get("per_page")); n && *n >= 1) p.per_page = *n > 200 ? 200 : *n;
  return p;
}

Range DateRange(const Request& r) {
  std::string from = r.query.Get("from");
  std::string to = r.query.Get("to");
  // An empty parameter counts as absent. With one end given, the other is filled in: the start
  // with 1970-01-01, the end with today's UTC date. The texts are passed on as they came, unparsed
  // and not compared.
  if (from.empty() && to.empty()) return {"", "", false};
  if (from.empty()) from = "1970-01-01";
  if (to.empty()) to = base::TodayUTC();
  return {from, to, true};
}

Response JSONAnswer(int status, std::string json_text) {
  Response w;
  w.SetHeader("Content-Type", "application/json; charset=utf-8");
  w.status = status;
  w.body = std::move(json_text);
  w.body += '\n';
  return w;
}

namespace {
// About what one piece of a streamed answer holds before it is sent: as much as the server sends at
// once, since each piece costs its maker two hand-overs between threads.
constexpr size_t kPieceBytes = 256 * 1024;
}  // namespace

Response StreamedJSON(int status, std::function<bool(base::JsonWriter&)> step) {
  // Shared because the fill function is called again for later pieces and, once stored in the
  // response, may be copied; each copy must go on with the same writer.
  auto w = std::make_shared<base::JsonWriter>();
  auto fill = [w, step = std::move(step)](std::string& out) {
    // The size is tested before each step, so a piece may exceed kPieceBytes by what one step
    // writes. A step returns false when it has written the end of the value.
    bool more = true;
    while (more && w->Text().size() < kPieceBytes) more = step(*w);
    // An empty buffer takes the writer's text over; one that already holds bytes keeps them and
    // gets the new text behind them.
    if (out.empty()) {
      out = w->Take();
    } else {
      out += w->Take();
    }
    // The closing line feed belongs to the whole answer, so only the last piece carries it.
    if (!more) out += '\n';
    // The next piece, with a row or two beyond it, written without growing.
    if (more) w->Reserve(kPieceBytes + kPieceBytes / 8);
    return more;
  };
  Response r = JSONAnswer(status, "");
  // JSONAnswer is used for its header and status; the line feed it put in the body would otherwise
  // come before the JSON.
  r.body.clear();
  // The first piece is made before the answer is returned, so a step that throws here still
  // reaches Endpoint and gets a proper envelope. A short answer is finished at once and leaves
  // "more" unset.
  if (fill(r.body)) r.more = std::move(fill);
  return r;
}

Response NoContent() {
  Response w;
  w.status = 204;
  return w;
}

Response CSVAnswer(std::string_view file_name, std::string_view data) {
  Response w;
  CSVResponse(w, file_name, data);
  return w;
}

void CSVResponse(Response& w, std::string_view file_name, std::string_view data) {
  std::string name;
  for (char c : file_name) {
    // A double quote would end the quoted file name in the header early, so quotes are dropped.
    if (c != '"') name += c;
  }
  w.SetHeader("Content-Type", "text/csv; charset=utf-8");
  w.SetHeader("Content-Disposition", "attachment; filename=\"" + name + "\"");
  w.status = 200;
  // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding. Empty data still
  // gives these three bytes.
  w.body = "\xEF\xBB\xBF";
  w.body.append(data);
}

// --- user info ---

namespace {
// Only the addresses of these two objects serve as context keys; the equal values do not matter.
// They must stay separate objects, each with the type that WithUser stores under it, because the
// readers cast from an untyped pointer.
const char kUserKey = 0;
const char kActorKey = 0;

const base::Actor* CurrentActor(const base::Context& ctx) {
  return static_cast<const base::Actor*>(ctx.Value(&kActorKey));
}
}  // namespace

base::Context WithUser(const base::Context& ctx, UserInfo user, std::string client_address) {
  auto actor =
      std::make_shared<const base::Actor>(base::Actor{user.id, std::move(client_address), user.branch_id});
  // The user is moved only now, after the actor has copied the id and branch from it; the other
  // order would leave the actor with moved-from strings.
  return ctx.WithValue(&kUserKey, std::make_shared<const UserInfo>(std::move(user)))
      .WithValue(&kActorKey, std::move(actor));
}

const UserInfo* CurrentUser(const base::Context& ctx) {
  return static_cast<const UserInfo*>(ctx.Value(&kUserKey));
}

base::Actor ActorOf(const Request& r) {
  // For callers that accept anonymous requests: without a user the actor has only the client's
  // address. SignedInActor is the strict form and throws 401 instead.
  if (const base::Actor* a = CurrentActor(r.ctx)) return *a;
  return base::Actor{"", r.ClientIP(), ""};
}

base::Actor SignedInActor(const Request& r) {
  const base::Actor* a = CurrentActor(r.ctx);
  if (!a) throw ErrUnauthorized("Not authenticated");
  return *a;
}

// --- bodies ---

namespace detail {

namespace {

std::string JSONKind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    case Json::value_t::number_float:
      // Only a float shows its value, so a client that sent 2.5 for an integer can see what was
      // wrong.
      return "number " + base::FormatFloat(v.get<double>());
    default:
      return "number";
  }
}

[[noreturn]] void TypeMismatch(const Json& v, const std::string& path, const char* want) {
  // The path is empty at the top of the body, where there is no field to name.
  std::string where = path.empty() ? "value" : "field " + base::Quote(path);
  throw DecodeError{"json: cannot unmarshal " + JSONKind(v) + " into " + where + " of type " + want};
}

}  // namespace

bool IsNull(const Json& v) {
  return v.is_null();
}

void DecodeLeaf(const Json& v, std::string& out, const std::string& path) {
  // No conversion between kinds: the string "4" is not a number and 1 is not a boolean. The check
  // comes before the assignment, so a mismatch leaves the target as it was.
  if (!v.is_string()) TypeMismatch(v, path, "string");
  out = v.get<std::string>();
}

void DecodeLeaf(const Json& v, bool& out, const std::string& path) {
  if (!v.is_boolean()) TypeMismatch(v, path, "boolean");
  out = v.get<bool>();
}

void DecodeLeaf(const Json& v, double& out, const std::string& path) {
  if (!v.is_number()) TypeMismatch(v, path, "number");
  out = v.get<double>();
}

void DecodeLeaf(const Json& v, Json& out, const std::string&) {
  out = v;
}

void DecodeLeaf(const Json& v, base::RawJson& out, const std::string&) {
  // Stores the value written out again, not the client's bytes, so its spacing is not kept.
  out.text = base::Marshal(v);
}

int64_t DecodeInteger(const Json& v, const std::string& path, int64_t lo, int64_t hi) {
  // Unsigned values come first because the JSON library also reports them as integers, and reading
  // one above the int64 range as signed would wrap. This branch tests only the upper bound, so hi
  // must not be negative and lo must not be above zero. Floats fail below, even 4.0.
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(hi)) TypeMismatch(v, path, "integer");
    return static_cast<int64_t>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    if (n < lo || n > hi) TypeMismatch(v, path, "integer");
    return n;
  }
  TypeMismatch(v, path, "integer");
}

int64_t DecodeDecimal(const Json& v, int scale, const std::string& path, unsigned flags) {
  std::string text;
  if (v.is_number_unsigned()) {
    text = std::to_string(v.get<uint64_t>());
  } else if (v.is_number_integer()) {
    text = std::to_string(v.get<int64_t>());
  } else if (v.is_number_float()) {
    // The shortest text that reads back as the same double is what the client wrote.
    text = base::FormatFloat(v.get<double>());
  } else {
    TypeMismatch(v, path, "number");
  }
  // One rounding, from the number as written: 0.00495 to cents is 0.00, never 0.0050 and then 0.01.
  const int places = (flags & base::kTwoPlaces) && scale > 2 ? 2 : scale;
  auto units = base::decimal::Parse(text, places, base::Rounding::kHalfAwayFromZero);
  if (!units) throw base::NumericError("numeric value out of range: " + text);
  // With kNoVanish a positive entry that rounds to nothing is refused: 0.004 fails at two places,
  // while 0 and -0.004 both pass as zero.
  if (*units == 0 && (flags & base::kNoVanish) && base::decimal::SignOf(text) > 0) {
    throw ErrValidation("Value is not allowed for this field");
  }
  // Scales the rounded units back up: with scale 4 and two places, 11.855 becomes 1186 and then
  // 118600, which reads 11.8600. The product is formed in 128 bits so that it cannot wrap before
  // the range check.
  return base::decimal::Checked(static_cast<base::decimal::int128>(*units) *
                                base::decimal::Pow10(scale - places));
}

void DecodeArray(const Json& v, const std::string& path, const std::function<void(size_t)>& count,
                 const Visit& item) {
  if (!v.is_array()) TypeMismatch(v, path, "array");
  // The count goes first, so the receiver can make room before the first element arrives.
  count(v.size());
  for (size_t i = 0; i < v.size(); ++i) item(i, v[i], path + "[" + std::to_string(i) + "]");
}

void DecodeObject(const Json& v, const std::string& path, const std::vector<const char*>& names,
                  const Visit& member) {
  if (!v.is_object()) TypeMismatch(v, path, "object");
  // Members in document order; the first problem wins.
  for (const auto& [key, item] : v.items()) {
    size_t i = 0;
    while (i < names.size() && key != names[i]) ++i;
    // Names the bare key without its path. Declared names that are absent raise nothing here, so
    // their targets keep their defaults.
    if (i == names.size()) throw DecodeError{"json: unknown field " + base::Quote(key)};
    member(i, item, path.empty() ? key : path + "." + key);
  }
}

void DecodeMap(
    const Json& v, const std::string& path,
    const std::function<void(const std::string& key, const Json& item, const std::string& p)>& member) {
  if (!v.is_object()) TypeMismatch(v, path, "object");
  for (const auto& [key, item] : v.items()) member(key, item, path.empty() ? key : path + "." + key);
}

void WithBody(const Request& r, const std::function<void(const Json&)>& fn) {
  Json v = ReadJSONBody(r);
  try {
    fn(v);
  } catch (const DecodeError& e) {
    // Only shape errors become 400 here. An APIError or NumericError from a decoder passes through
    // and keeps its 422.
    throw ErrBadRequest("Invalid JSON body: " + e.text);
  }
}

}  // namespace detail

namespace {

// The body's value, or nullopt with `fault` set to the refusal ReadJSONBody throws.
std::optional<Json> ParseBody(const Request& r, std::optional<APIError>& fault) {
  auto refuse = [&fault](APIError e) {
    fault = std::move(e);
    return std::nullopt;
  };
  const std::string& body = r.body;
  bool over = r.body_truncated || body.size() > kMaxBodyBytes;
  // Nothing beyond the limit is scanned or parsed, yet an oversized body is not refused outright:
  // a value that ends within the limit is still accepted.
  std::string_view head(body.data(), std::min(body.size(), kMaxBodyBytes));
  size_t first = head.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return refuse(
        ErrBadRequest(over ? "Invalid JSON body: http: request body too large" : "Invalid JSON body: EOF"));
  }
  // Nesting is bounded before anything recursive touches the value.
  int depth = 0;
  bool in_string = false;
  for (size_t i = first; i < head.size(); ++i) {
    char c = head[i];
    if (in_string) {
      // Skips the escaped character, so that \" does not end the string and brackets inside it
      // stay uncounted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return refuse(ErrBadRequest("Invalid JSON body: exceeded max depth"));
    } else if (c == ']' || c == '}') {
      // The first value has closed; what follows is not part of it and must not add to the depth.
      if (--depth <= 0) break;
    }
  }
  std::istringstream in{std::string(head)};
  Json v;
  try {
    v = base::ReadValue(in);
  } catch (const Json::out_of_range&) {
    // A number beyond what a double holds (1e400) is a value out of range, like the database's.
    if (over) return refuse(ErrBadRequest("Invalid JSON body: http: request body too large"));
    return refuse(ErrValidation("Invalid numeric value"));
  } catch (const Json::exception& e) {
    if (over) return refuse(ErrBadRequest("Invalid JSON body: http: request body too large"));
    std::string text = e.what();
    // Removes the library's "[json.exception...] " tag and keeps only its description for the
    // client.
    if (size_t close = text.find("] "); text.rfind("[json.exception", 0) == 0 && close != std::string::npos) {
      text = text.substr(close + 2);
    }
    return refuse(ErrBadRequest("Invalid JSON body: " + text));
  }
  // A number cut off by the limit still parses; only a value with its own end is known complete.
  if (over && v.is_number()) return refuse(ErrBadRequest("Invalid JSON body: http: request body too large"));
  return v;
}

}  // namespace

Json ReadJSONBody(const Request& r) {
  std::optional<APIError> fault;
  std::optional<Json> v = ParseBody(r, fault);
  // Relies on ParseBody setting the fault whenever it returns nothing. A body of JSON null is a
  // value, not an absence, and is returned as such.
  if (!v) throw std::move(*fault);
  return std::move(*v);
}

std::optional<Json> LenientJSONBody(const Request& r) {
  std::optional<APIError> ignored;
  return ParseBody(r, ignored);
}

namespace detail {

bool Lenient(const Request& r, const std::function<void(const Json&)>& fn) {
  std::optional<Json> v = LenientJSONBody(r);
  if (!v) return false;
  try {
    fn(*v);
  } catch (const DecodeError&) {
    return false;  // what was read before the fault stands
  } catch (const APIError&) {
    return false;
  }
  return true;
}

}  // namespace detail

}  // namespace mirevo::apierr
