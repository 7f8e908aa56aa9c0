/*
 * Turns exceptions into text and rewraps them under a prefix, with the original nested inside so
 * that its type and text stay reachable.
 */
#include "internal/base/errors.h"

namespace mirevo::base {

std::string Message(const std::exception_ptr& error) {
  if (!error) return "";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void ThrowWrapped(const std::string& prefix) {
  std::string text = prefix;
  text.append(Message(std::current_exception()));
  std::throw_with_nested(Error(text));
}

std::exception_ptr Wrap(const std::string& prefix, const std::exception_ptr& cause) {
  try {
    // The cause must not be null; rethrowing makes it the current exception that ThrowWrapped
    // reads.
    std::rethrow_exception(cause);
  } catch (...) {
    try {
      ThrowWrapped(prefix);
    } catch (...) {
      return std::current_exception();
    }
  }
}

}  // namespace mirevo::base
