/*
 * Builds contexts as chains of nodes that don't change once made. Each node copies the effective
 * deadline and the nearest cancel state, so Err and SleepFor read one node and only Value walks
 * up. Cancellation is the shared, mutable part: states form a tree of weak links, and Cancel runs
 * down it, waking sleepers.
 */
#include "internal/base/context.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace mirevo::base {

namespace {
constexpr const char* kCanceled = "context canceled";
constexpr const char* kDeadline = "context deadline exceeded";
}  // namespace

// Recognises the cause by its text, so Err must keep using the same constant.
bool ContextError::DeadlineExceeded() const {
  return std::string(what()) == kDeadline;
}

struct CancelState {
  std::atomic<bool> cancelled{false};
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::weak_ptr<CancelState>> children;

  void Cancel() {
    std::vector<std::weak_ptr<CancelState>> kids;
    {
      std::lock_guard<std::mutex> lock(mu);
      // The flag is set under mu so that a sleeper can't test it, miss the notification and then
      // wait. A second call stops here.
      if (cancelled.exchange(true)) return;
      kids.swap(children);
    }
    cv.notify_all();
    // The children are cancelled after mu is released, so a parent's lock is never held while a
    // child's is taken.
    for (auto& weak : kids) {
      if (auto kid = weak.lock()) kid->Cancel();
    }
  }
};

struct Context::Node {
  std::shared_ptr<const Node> parent;
  std::shared_ptr<CancelState> cancel;        // nearest cancellable ancestor (or own)
  std::optional<Clock::time_point> deadline;  // effective: the earliest along the chain
  const void* key = nullptr;
  std::shared_ptr<const void> value;
};

Context::Context() = default;

std::optional<Clock::time_point> Context::Deadline() const {
  if (!node_) return std::nullopt;
  return node_->deadline;
}

std::string Context::Err() const {
  if (!node_) return "";
  // Cancellation is tested first and wins when the deadline has passed too.
  if (node_->cancel && node_->cancel->cancelled.load()) return kCanceled;
  if (node_->deadline && Clock::now() >= *node_->deadline) return kDeadline;
  return "";
}

bool Context::Done() const {
  return !Err().empty();
}

void Context::ThrowIfDone() const {
  std::string err = Err();
  if (!err.empty()) throw ContextError(err);
}

bool Context::SleepFor(Clock::duration d) const {
  auto until = Clock::now() + d;
  bool cut_by_deadline = false;
  if (node_ && node_->deadline && *node_->deadline < until) {
    until = *node_->deadline;
    cut_by_deadline = true;
  }
  if (node_ && node_->cancel) {
    auto& st = *node_->cancel;
    std::unique_lock<std::mutex> lock(st.mu);
    // Returns true only if the flag is set; a timeout falls through to the last line.
    if (st.cv.wait_until(lock, until, [&] { return st.cancelled.load(); })) return false;
  } else {
    std::this_thread::sleep_until(until);
  }
  return !cut_by_deadline;
}

Context Context::WithValue(const void* key, std::shared_ptr<const void> value) const {
  auto node = std::make_shared<Node>();
  node->parent = node_;
  if (node_) {
    node->cancel = node_->cancel;
    node->deadline = node_->deadline;
  }
  node->key = key;
  node->value = std::move(value);
  return Context(std::move(node));
}

const void* Context::Value(const void* key) const {
  for (const Node* n = node_.get(); n; n = n->parent.get()) {
    // The nearest node wins, so a later value hides an earlier one under the same key.
    if (n->key == key) return n->value.get();
  }
  return nullptr;
}

Context WithDeadline(const Context& parent, Clock::time_point deadline) {
  auto node = std::make_shared<Context::Node>();
  node->parent = parent.node_;
  if (parent.node_) {
    node->cancel = parent.node_->cancel;
    node->deadline = parent.node_->deadline;
  }
  if (!node->deadline || deadline < *node->deadline) node->deadline = deadline;
  return Context(std::move(node));
}

std::pair<Context, std::function<void()>> WithCancel(const Context& parent) {
  auto node = std::make_shared<Context::Node>();
  node->parent = parent.node_;
  auto state = std::make_shared<CancelState>();
  if (parent.node_) {
    node->deadline = parent.node_->deadline;
    if (auto up = parent.node_->cancel) {
      // Checking the flag and joining the list happen under one lock; a cancel in between would
      // miss the new child.
      std::lock_guard<std::mutex> lock(up->mu);
      if (up->cancelled.load()) {
        state->cancelled = true;
      } else {
        auto& kids = up->children;
        // Dead entries are swept only from 64 children on, which keeps small lists cheap.
        if (kids.size() >= 64) {
          kids.erase(std::remove_if(kids.begin(), kids.end(), [](auto& w) { return w.expired(); }),
                     kids.end());
        }
        kids.push_back(state);
      }
    }
  }
  node->cancel = state;
  return {Context(std::move(node)), [state] { state->Cancel(); }};
}

}  // namespace mirevo::base
