// The API edge: the error envelope, the one mapping of PostgreSQL errors, the JSON and list writers,
// and the adapter around every /api/v1 handler. Domain code includes only error.h; transport files
// include reply.h; this header is for the edge and for code that builds JSON values by hand.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "internal/apierr/decode.h"
#include "internal/apierr/error.h"
#include "internal/apierr/reply.h"
#include "internal/apierr/user.h"
#include "internal/base/context.h"
#include "internal/base/json.h"
#include "internal/httpserver/http.h"

namespace mirevo::apierr {

using httpserver::Request;
using httpserver::Response;

// Content-Type application/json; charset=utf-8, the status, the value and a line feed.
void WriteJSON(Response& w, int status, const Json& value);
// {"data": value}
Json Data(Json value);

// Answers a failure: one "APIERROR: <text>" line on standard error, then the envelope of an
// APIError (only when the error is itself one), of a mapped PostgreSQL error or a numeric range error,
// or 500 "Internal server error" (never the exception's own text).
void WriteError(Response& w, const std::exception_ptr& error);

// The error edge: the handler's answer, or the envelope of whatever it threw.
httpserver::Handler Endpoint(httpserver::Handler h);

// The API error for a PostgreSQL error anywhere in the chain of wrapped causes; nullopt when there
// is none or its SQLSTATE is not mapped.
std::optional<APIError> PgErrorToAPI(const std::exception_ptr& error);

// A single-row query's own no-row error becomes 404 "Resource not found"; anything else, a wrapped
// no-row error included, comes back unchanged.
std::exception_ptr ErrNoRows(const std::exception_ptr& error);

void WriteList(Response& w, int status, Json data, int64_t page, int64_t per_page, int64_t total);
// The list payload {"data","page","per_page","total"}.
Json ListPayload(Json data, int64_t page, int64_t per_page, int64_t total);

void CSVResponse(Response& w, std::string_view file_name, std::string_view data);

}  // namespace mirevo::apierr
