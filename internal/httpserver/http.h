// The request and response types that handlers see. They carry no server library types, so the
// domain areas compile without the networking headers.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/context.h"

namespace mirevo::httpserver {

// The most of a request's body that any handler reads: 2 MiB. The server core keeps one byte more, so
// that a reader can tell a body that went on past it.
inline constexpr size_t kMaxBodyBytes = 2097152;

// Header names compare without regard to case.
struct HeaderLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

class Query {
 public:
  Query() = default;
  // Parses a raw query: pairs split at '&', '+' as space, percent escapes decoded; a pair with a bad
  // escape or a ';' is dropped.
  static Query Parse(std::string_view raw);
  // The first value of the key, "" when absent.
  std::string Get(std::string_view key) const;
  bool Has(std::string_view key) const;
  const std::vector<std::string>* All(std::string_view key) const;

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> values_;
};

struct Request {
  std::string method;
  std::string target;     // as sent: path and query
  std::string path;       // decoded path, without the query
  std::string raw_query;  // after '?', undecoded
  Query query;
  std::multimap<std::string, std::string, HeaderLess> headers;
  std::string body;
  // The body went on past what the server keeps (which is more than any handler reads).
  bool body_truncated = false;
  std::string remote_addr;  // the connection's peer, "ip:port"
  // Answered where it was read (ServerOptions::run_inline): the handler must not wait on anything.
  bool on_io_thread = false;
  std::map<std::string, std::string, std::less<>> params;  // path parameters such as {id}
  base::Context ctx;

  std::string Header(std::string_view name) const;
  std::string Param(std::string_view name) const;
  // The value of the first cookie of that name, nullopt when there is none.
  std::optional<std::string> Cookie(std::string_view name) const;
  // The host part of remote_addr.
  std::string ClientIP() const;
};

// A response body written over time (server-sent events). Producers call Send and End from any
// thread; the server core drains it on the connection's side and ends it when the client goes, the
// request deadline passes or the server shuts down.
class Stream {
 public:
  Stream(std::chrono::steady_clock::duration heartbeat_every = {}, std::string heartbeat = {});
  // Queues data; false once the stream has ended.
  bool Send(std::string data);
  // Queues data unless `capacity` pieces already wait or are being written (or the stream ended);
  // never blocks.
  bool Offer(std::string data, size_t capacity);
  // Ends the stream from the producer's side.
  void End();
  bool Ended() const;
  // Runs fn once when the stream has ended (at once when it already has).
  void OnEnd(std::function<void()> fn);

  // --- used by the server core ---
  void SetWaker(std::function<void()> wake);
  // The waiting pieces, joined; they still count against Offer's capacity until Sent.
  std::string TakePending();
  void Sent();
  void Finish();  // the server ended it: drops what waits and runs the OnEnd callbacks
  std::chrono::steady_clock::duration HeartbeatEvery() const { return heartbeat_every_; }
  const std::string& Heartbeat() const { return heartbeat_; }

 private:
  mutable std::mutex mu_;
  std::deque<std::string> pending_;            // guarded by mu_
  size_t in_flight_ = 0;                       // guarded by mu_: pieces taken, not yet sent
  bool ended_ = false;                         // guarded by mu_
  bool finished_ = false;                      // guarded by mu_
  std::function<void()> wake_;                 // guarded by mu_
  std::vector<std::function<void()>> on_end_;  // guarded by mu_
  std::chrono::steady_clock::duration heartbeat_every_;
  std::string heartbeat_;
};

struct Response {
  int status = 0;  // 0 while nothing was written
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Set for a streamed answer: the headers go out first, then whatever the stream yields.
  std::shared_ptr<Stream> stream;
  // Set for an answer made while it is sent (rows encoded as they are read): the body is its first
  // piece; the server core then calls `more` on a thread of its own for each next piece (it appends
  // the piece to `out`) until it returns false, as fast as the pieces come, and sends them at the
  // client's pace: what the client has not yet taken waits in memory and then on disk, within limits,
  // so that `more` and what it holds are let go once the last piece is made. An exception from it, or
  // a client too slow for those limits, cuts the answer off: the connection closes without the last
  // chunk, so no client takes a part for the whole.
  std::function<bool(std::string& out)> more;

  void SetHeader(const std::string& name, std::string value);
  void AddHeader(std::string name, std::string value);
  std::string Header(std::string_view name) const;
  bool Written() const { return status != 0; }
};

// A handler answers one request; a middleware wraps one.
using Handler = std::function<Response(Request&)>;
using Middleware = std::function<Handler(Handler next)>;

// Percent-decoding; nullopt on a malformed escape. `plus_as_space` for query components.
std::optional<std::string> Unescape(std::string_view text, bool plus_as_space);

}  // namespace mirevo::httpserver
