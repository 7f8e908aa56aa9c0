#include "internal/realtime/handlers.h"

namespace mirevo::realtime {

httpserver::Response Handlers::Events(httpserver::Request&) {
  httpserver::Response w;
  w.status = 200;
  w.SetHeader("Content-Type", "text/event-stream");
  w.SetHeader("Cache-Control", "no-cache");
  w.SetHeader("Connection", "keep-alive");
  w.SetHeader("X-Accel-Buffering", "no");
  auto stream = std::make_shared<httpserver::Stream>(kKeepAlive, ": ping\n\n");
  stream->Send(": connected\n\n");
  hub_.Add(stream);
  // The server core ends the stream when the client goes, at the request deadline or at shutdown.
  std::weak_ptr<httpserver::Stream> weak = stream;
  stream->OnEnd([&hub = hub_, weak] {
    if (auto s = weak.lock()) hub.Remove(s);
  });
  w.stream = stream;
  return w;
}

}  // namespace mirevo::realtime
