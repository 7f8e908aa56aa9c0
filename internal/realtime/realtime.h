// Tells open clients within about half a second that something changed: the outbox dispatcher and the
// hub of open event streams (the event-stream endpoint is in handlers.h).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <set>

#include "internal/base/json.h"
#include "internal/db/fwd.h"

namespace mirevo::httpserver {
class Stream;
}  // namespace mirevo::httpserver

namespace mirevo::realtime {

inline constexpr size_t kQueueSize = 64;
inline constexpr int64_t kBatch = 200;
inline constexpr std::chrono::milliseconds kInterval{500};
inline constexpr std::chrono::seconds kKeepAlive{20};

class Hub {
 public:
  // Sends {"id","payload","topic"} (members in name order) to every open stream without waiting; a
  // stream whose queue is full misses it.
  void Broadcast(int64_t id, const std::string& topic, const Json& payload);
  void Add(std::shared_ptr<httpserver::Stream> s);
  void Remove(const std::shared_ptr<httpserver::Stream>& s);
  size_t Streams() const;

 private:
  mutable std::mutex mu_;
  std::set<std::shared_ptr<httpserver::Stream>> clients_;  // guarded by mu_
};

// The event message as broadcast.
std::string EventMessage(int64_t id, const std::string& topic, const Json& payload);

// Until the context ends: every interval, up to 200 unpublished outbox rows are broadcast in id order
// and then marked published in one statement; after a full batch the next pass follows without the wait.
void Dispatcher(const base::Context& ctx, db::DB& db, Hub& hub,
                std::chrono::milliseconds interval = kInterval);

}  // namespace mirevo::realtime
