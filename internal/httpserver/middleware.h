// The middleware in front of every request: security headers, request id, request log, panic recovery,
// deadline.
#pragma once

#include <chrono>
#include <string>

#include "internal/httpserver/router.h"

namespace mirevo::httpserver {

inline constexpr std::chrono::seconds kRequestDeadline{60};

// Every answer tells browsers not to guess its type and not to show it inside a frame of any page.
Middleware SecurityHeaders();

// The X-Request-Id header, or host name, a random prefix and a per-process counter.
Middleware RequestID();
// The request's id, "" when none was assigned.
std::string RequestIDOf(const base::Context& ctx);

// One INFO "request" line (method, path, status, ms) for /api/..., /healthz and /readyz, written when the
// answer is finished (for a stream: when it ends).
Middleware RequestLogger();

// An exception escaping the handler costs only its request: its text and a stack go to standard error
// and the answer is 500 with an empty body.
Middleware Recoverer();

// The request's context ends after the limit; a handler that returns after it without an answer gets 504.
Middleware Deadline(std::chrono::steady_clock::duration limit = kRequestDeadline);

}  // namespace mirevo::httpserver
