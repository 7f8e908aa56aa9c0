/*
 * Reports a broken invariant straight to the standard error descriptor, message first and stack
 * second, then aborts the process.
 */
#include "internal/base/assert.h"

#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace mirevo::base {

void AssertionFailed(std::string_view condition, std::string_view what, const char* file, int line,
                     const char* function) {
  std::string text = "panic: assertion failed: " + std::string(condition) + ": " + std::string(what) + " (" +
                     file + ":" + std::to_string(line) + " in " + function + ")\n";
  // One write may take only part of the text, so off advances by that much; errors other than
  // EINTR end the loop.
  for (size_t off = 0; off < text.size();) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  void* frames[64];
  ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), STDERR_FILENO);
  std::abort();
}

}  // namespace mirevo::base
