#include "internal/realtime/realtime.h"

#include "internal/db/db.h"
#include "internal/httpserver/http.h"
#include "internal/logging/logging.h"
#include "internal/logging/outage.h"
#include "internal/ops/ops.h"

namespace mirevo::realtime {

namespace {

// Objects rebuilt with their members in name order, as the wire format wants.
Json Sorted(const Json& v) {
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& item : v) out.push_back(Sorted(item));
    return out;
  }
  if (!v.is_object()) return v;
  std::map<std::string, const Json*> members;
  for (const auto& [k, item] : v.items()) members[k] = &item;
  Json out = Json::object();
  for (const auto& [k, item] : members) out[k] = Sorted(*item);
  return out;
}

// One database step of a pass. A database that cannot be reached is waited out: false, and the outage
// logged when it begins. So is the context's end, the normal way out. Any other failure passes through
// and ends the task: the process stops rather than serve screens that no longer refresh.
template <class F>
bool Step(const base::Context& ctx, logging::Outage& outage, const char* what, F&& fn) {
  try {
    fn();
    return true;
  } catch (const db::ConnError& e) {
    if (!ctx.Done()) outage.Failed(what, e.what());
    return false;
  } catch (...) {
    if (ctx.Done()) return false;
    throw;
  }
}

}  // namespace

std::string EventMessage(int64_t id, const std::string& topic, const Json& payload) {
  Json msg = Json::object();
  msg["id"] = id;
  msg["payload"] = Sorted(payload);
  msg["topic"] = topic;
  return base::Marshal(msg);
}

void Hub::Broadcast(int64_t id, const std::string& topic, const Json& payload) {
  std::string frame = "data: " + EventMessage(id, topic, payload) + "\n\n";
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& s : clients_) s->Offer(frame, kQueueSize);
}

void Hub::Add(std::shared_ptr<httpserver::Stream> s) {
  std::lock_guard<std::mutex> lock(mu_);
  clients_.insert(std::move(s));
}

void Hub::Remove(const std::shared_ptr<httpserver::Stream>& s) {
  std::lock_guard<std::mutex> lock(mu_);
  clients_.erase(s);
}

size_t Hub::Streams() const {
  std::lock_guard<std::mutex> lock(mu_);
  return clients_.size();
}

void Dispatcher(const base::Context& ctx, db::DB& db, Hub& hub, std::chrono::milliseconds interval) {
  logging::Outage outage("realtime: database reachable again");
  // A full batch means more rows are waiting: the next pass starts at once, so a backlog drains at the
  // speed of the database instead of a batch per interval.
  bool backlog = false;
  while (true) {
    if (!backlog && !ctx.SleepFor(interval) && ctx.Done()) return;
    if (ctx.Done()) return;
    backlog = false;
    std::vector<ops::Event> events;
    if (!Step(ctx, outage, "realtime: read outbox",
              [&] { events = ops::UnpublishedEvents(ctx, db, kBatch); }))
      continue;
    outage.Ended();
    if (events.empty()) continue;
    std::vector<int64_t> ids;
    for (const auto& e : events) {
      // The database wrote the text from valid JSON; an unreadable one is sent as null.
      Json payload = Json::parse(e.payload, nullptr, false);
      if (payload.is_discarded()) payload = Json();
      hub.Broadcast(e.id, e.topic, payload);
      ids.push_back(e.id);
    }
    if (Step(ctx, outage, "realtime: mark published", [&] { ops::MarkPublished(ctx, db, ids); }))
      backlog = static_cast<int64_t>(events.size()) == kBatch;
  }
}

}  // namespace mirevo::realtime
