/*
 * Wraps handlers with the work that requests share. Each maker returns a function that takes the
 * next handler and returns one owning it, so a chain is a nest of closures: code before next(r)
 * runs on the way in, code after it on the way out. RequestID and Deadline pass things inward by
 * replacing r.ctx, while the others act on the returned Response or on an exception. An exception
 * skips the code after next(r), so a middleware that should also treat Recoverer's 500 has to wrap
 * Recoverer from outside.
 */
#include "internal/httpserver/middleware.h"

#include <execinfo.h>
#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <atomic>

#include "internal/base/strings.h"
#include "internal/logging/logging.h"

namespace mirevo::httpserver {

namespace {

// Its address is the context key, not its value, so no other key can collide with it.
const char kRequestIDKey = 0;

std::string ProcessPrefix() {
  char host[256] = {0};
  // gethostname gets one byte less than the zeroed buffer, so the name is terminated even when it
  // is cut short.
  if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "localhost");
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string random;
  // Tells apart processes on one host, whose counters all start again from 1.
  for (int i = 0; i < 10; ++i) random += alphabet[randombytes_uniform(62)];
  return std::string(host) + "/" + random;
}

bool Logged(const std::string& path) {
  return base::StartsWith(path, "/api/") || path == "/healthz" || path == "/readyz";
}

// Carries on after short writes and gives up at the first error, since there is nowhere left to
// report it.
void WriteAll(int fd, const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

}  // namespace

Middleware SecurityHeaders() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](Request& r) {
      Response w = next(r);
      w.SetHeader("X-Content-Type-Options", "nosniff");
      // A policy set by the handler is kept as it is; framing is then up to that policy.
      if (w.Header("Content-Security-Policy").empty()) {
        w.SetHeader("Content-Security-Policy", "frame-ancestors 'none'");
      }
      return w;
    };
  };
}

Middleware RequestID() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](Request& r) {
      // Made once, at the first request, and shared with the counter by every handler wrapped
      // here.
      static const std::string prefix = ProcessPrefix();
      static std::atomic<uint64_t> counter{0};
      std::string id = r.Header("X-Request-Id");
      // The counter is padded to six digits, so the first id ends in "-000001"; beyond 999999 it
      // simply grows longer.
      if (id.empty()) id = fmt::format("{}-{:06d}", prefix, ++counter);
      r.ctx = r.ctx.WithValue(&kRequestIDKey, std::make_shared<const std::string>(std::move(id)));
      return next(r);
    };
  };
}

std::string RequestIDOf(const base::Context& ctx) {
  auto* id = static_cast<const std::string*>(ctx.Value(&kRequestIDKey));
  return id ? *id : "";
}

Middleware RequestLogger() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](Request& r) {
      auto start = std::chrono::steady_clock::now();
      Response w = next(r);
      if (!Logged(r.path)) return w;
      // Holds copies of method and path, because for a stream it runs after this call has returned
      // and the Request may be gone.
      auto log = [method = r.method, path = r.path, start](int status) {
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        logging::Info("request",
                      {{"method", method}, {"path", path}, {"status", status}, {"ms", ms.count()}});
      };
      if (w.stream) {
        // Status 0 means the handler set none, and it is logged as 200. It is read now because the
        // callback does not keep the Response.
        int status = w.status == 0 ? 200 : w.status;
        w.stream->OnEnd([log, status] { log(status); });
      } else {
        log(w.status == 0 ? 200 : w.status);
      }
      return w;
    };
  };
}

Middleware Recoverer() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](Request& r) {
      try {
        return next(r);
      } catch (...) {
        std::string what;
        try {
          // Rethrown only to learn its type: a std::exception gives its text, anything else a
          // fixed one.
          throw;
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
          what = "unknown exception";
        }
        // Control characters are escaped so that the exception's text cannot break up the line.
        WriteAll(STDERR_FILENO, "panic: " + base::EscapeControls(what) + "\n");
        void* frames[64];
        int n = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
        Response w;
        w.status = 500;
        return w;
      }
    };
  };
}

Middleware Deadline(std::chrono::steady_clock::duration limit) {
  return [limit](Handler next) -> Handler {
    return [next = std::move(next), limit](Request& r) {
      // Set before next(r), so the handler and all it calls see the limit through r.ctx.
      r.ctx = base::WithTimeout(r.ctx, limit);
      Response w = next(r);
      // The handler is not interrupted: the check comes once it returns. A status or a stream
      // already set is kept even when late, and a context that ended for another reason gives no
      // 504.
      if (!w.Written() && !w.stream && r.ctx.Err() == "context deadline exceeded") {
        // Starts afresh, so headers or body left without a status do not go out with the 504.
        w = Response();
        w.status = 504;
      }
      return w;
    };
  };
}

}  // namespace mirevo::httpserver
