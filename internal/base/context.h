// A request- or task-scoped context: an optional deadline, cancellation and a few typed values.
// Database calls and waits honour it; copies are cheap and share state.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "internal/base/errors.h"

namespace mirevo::base {

using Clock = std::chrono::steady_clock;

// Thrown when work stops because its context was cancelled or its deadline passed.
class ContextError : public Error {
 public:
  using Error::Error;
  bool DeadlineExceeded() const;
};

struct CancelState;

class Context {
 public:
  // The background context: no deadline, never cancelled, no values.
  Context();

  std::optional<Clock::time_point> Deadline() const;
  bool Done() const;
  // "" while not done, else "context canceled" or "context deadline exceeded".
  std::string Err() const;
  void ThrowIfDone() const;
  // Sleeps for d or until the context is done; false when it ended early because of the context.
  bool SleepFor(Clock::duration d) const;

  // Values: a key is the address of a private object of the package that owns the value.
  Context WithValue(const void* key, std::shared_ptr<const void> value) const;
  const void* Value(const void* key) const;

  friend Context WithDeadline(const Context& parent, Clock::time_point deadline);
  friend std::pair<Context, std::function<void()>> WithCancel(const Context& parent);

 private:
  struct Node;
  explicit Context(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

Context WithDeadline(const Context& parent, Clock::time_point deadline);
inline Context WithTimeout(const Context& parent, Clock::duration d) {
  return WithDeadline(parent, Clock::now() + d);
}
// A child that ends when the returned function is called (or when the parent ends).
std::pair<Context, std::function<void()>> WithCancel(const Context& parent);

}  // namespace mirevo::base
