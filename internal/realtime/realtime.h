// Tells open clients within about half a second that something changed: the outbox dispatcher, the
// hub of open event streams and the event-stream endpoint.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <set>

#include "internal/base/json.h"
#include "internal/db/db.h"
#include "internal/httpserver/http.h"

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
  std::set<std::shared_ptr<httpserver::Stream>> clients_;
};

// The event message as broadcast.
std::string EventMessage(int64_t id, const std::string& topic, const Json& payload);

// Until the context ends: every interval, up to 200 unpublished outbox rows are broadcast in id order
// and then marked published.
void Dispatcher(const base::Context& ctx, db::DB& db, Hub& hub,
                std::chrono::milliseconds interval = kInterval);

// GET /api/v1/events.
httpserver::Response HandleSSE(Hub& hub, httpserver::Request& r);

}  // namespace mirevo::realtime
