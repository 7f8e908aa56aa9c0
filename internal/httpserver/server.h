// The HTTP/1.1 server core: connections on Asio threads, handlers on a worker pool, streamed
// answers on the Asio side, graceful shutdown. The only place that talks to Beast.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "internal/base/context.h"
#include "internal/httpserver/http.h"

namespace mirevo::httpserver {

struct ServerOptions {
  std::string addr;    // "host:port"
  int io_threads = 0;  // 0: one per core the process may run on
  int workers = 0;     // 0: 20
  // Threads that make the later pieces of long answers (Response::more); 0: half those cores, 2 to 8.
  int maker_threads = 0;
  std::chrono::seconds header_timeout{10};
  // The whole body of a request, however it trickles in.
  std::chrono::seconds body_timeout{30};
  // Open connections of one client address, and in all (0: from the descriptor limit); beyond them a
  // new connection is closed at once.
  int max_conns_per_client = 256;
  int max_conns = 0;
  // Where a long answer keeps what its client has not yet taken beyond what memory holds (an unnamed
  // file); empty: the system's directory for temporary files.
  std::string spool_dir;
  // Requests whose handlers never block (no database, no waiting) may run on the connection's own
  // thread, saving two thread hand-overs.
  std::function<bool(const Request&)> run_inline;
  // Requests that hold much memory and processor time each (password derivations) run on `threads`
  // threads of their own, never on the workers, with at most `queue` more waiting; one beyond them, or
  // beyond the `per_client` places one client address may hold, is answered at once by `refuse`, on
  // the connection's thread. Before a request takes a place, `admit` (when set) runs there too: a
  // response it writes is the answer, so a request that will be refused anyway waits for nothing and
  // holds no place. Neither may wait on anything.
  struct Lane {
    std::function<bool(const Request&)> takes;
    Handler admit;
    int threads = 1;
    int queue = 0;
    int per_client = 0;  // 0: no bound of its own
    Handler refuse;
  };
  Lane heavy;
  // Requests whose answers are long (made while they are sent, Response::more) hold a connection of the
  // database while their rows are read: at most `places` of them at once, from the moment they are
  // dispatched until their last piece is made, and at most `queue` more waiting their turn on no
  // thread, of which one client holds at most `per_client` (0: no such limit) running or waiting; one
  // beyond them is answered at once by `refuse`, as are those still waiting at shutdown. While every
  // place is taken, one is tried without a place: an answer that ends within its first piece goes out
  // as any other; one that goes on waits for a place holding that piece (and its rows' connection) if
  // fewer than `holds` already do, and otherwise lets it go and is made again in its turn.
  struct Budget {
    std::function<bool(const Request&)> takes;
    int places = 1;
    int holds = 0;
    int queue = 0;
    int per_client = 0;
    Handler refuse;
  };
  Budget long_answers;
};

class HTTPServer {
 public:
  HTTPServer(ServerOptions options, Handler handler);
  ~HTTPServer();
  HTTPServer(const HTTPServer&) = delete;
  HTTPServer& operator=(const HTTPServer&) = delete;

  // Listens and serves until Shutdown begins; returns then. Throws base::Error when it cannot listen.
  void ListenAndServe();
  // The two halves: Listen binds (so the real port of ":0" is known before anything is announced) and
  // throws when it cannot; Serve then accepts until Shutdown begins.
  void Listen();
  void Serve();
  // Refuses new connections, closes idle ones and those still reading a request, ends open streams and
  // waits for requests in progress until the context ends (then throws base::ContextError).
  void Shutdown(const base::Context& ctx);
  // The address actually bound (after Listen), "host:port".
  std::string BoundAddress() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mirevo::httpserver
