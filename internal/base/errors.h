// Error values shared by every area: a plain error with a message, and wrapping with a cause.
#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace mirevo::base {

// A failure described by its text. Wrapped causes travel as std::nested_exception.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text of an error value; "unknown error" for something that is not a std::exception.
std::string Message(const std::exception_ptr& error);

// Throws Error(prefix + text of the exception being handled) with that exception nested as its cause.
// Call only from inside a catch block.
[[noreturn]] void ThrowWrapped(const std::string& prefix);

// fn()'s value; whatever it throws comes out as Error(prefix + its text) with the cause nested, so that
// a failure deep down reads as the step that failed ("connect: ...").
template <class F>
decltype(auto) WrapErrors(const std::string& prefix, F&& fn) {
  try {
    return fn();
  } catch (...) {
    ThrowWrapped(prefix);
  }
}

// Returns an error whose text is prefix + text of the cause and which keeps the cause.
std::exception_ptr Wrap(const std::string& prefix, const std::exception_ptr& cause);

// Calls fn with the first error of type E along the chain of wrapped causes, starting with the error
// itself (as thrown, not a copy); false when there is none.
template <class E, class F>
bool VisitInChain(std::exception_ptr error, F&& fn) {
  while (error) {
    try {
      std::rethrow_exception(error);
    } catch (const E& e) {
      fn(e);
      return true;
    } catch (const std::nested_exception& nested) {
      error = nested.nested_ptr();
    } catch (...) {
      return false;
    }
  }
  return false;
}

// A copy of the first error of type E along the chain of wrapped causes.
template <class E>
std::optional<E> FindInChain(std::exception_ptr error) {
  std::optional<E> found;
  VisitInChain<E>(std::move(error), [&found](const E& e) { found = e; });
  return found;
}

}  // namespace mirevo::base
