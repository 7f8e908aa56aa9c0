#include "internal/httpserver/server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "internal/base/cores.h"
#include "internal/base/errors.h"
#include "internal/base/strings.h"
#include "internal/httpserver/spool.h"
#include "internal/httpserver/workers.h"
#include "internal/logging/logging.h"

namespace mirevo::httpserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
// More than any handler reads: a body beyond it is cut, marked, and the connection closed after.
constexpr size_t kBodyKeep = kMaxBodyBytes + 1;
// Below the largest field value the parser can store (65,533 bytes): a longer header is refused with
// 431 before any single field can reach that size and throw.
constexpr size_t kHeaderLimit = 60 * 1024;
// Descriptors kept free for the pool, the log file and the embedded server when the total connection
// cap comes from the process's limit.
constexpr rlim_t kSpareDescriptors = 128;
// A client that takes no piece of an answer made while it is sent for this long is dropped: the
// answer's maker may hold a database connection.
constexpr auto kPieceWriteTimeout = std::chrono::seconds(30);
// The most of a long answer handed to one write.
constexpr size_t kSendAtOnce = 256 * 1024;
// A write of an event stream that the client does not take within this long ends the stream; only its
// bounded queue waits behind it.
constexpr auto kStreamWriteTimeout = std::chrono::seconds(10);
// What a stream that waited on its client once held, beyond which its end trims the heap.
constexpr size_t kStreamTrimBytes = 256 * 1024;
// The last chunk of a stream that ends: a moment, not a wait.
constexpr auto kClosingWriteTimeout = std::chrono::seconds(2);

// Each I/O thread runs an io_context of its own, so a connection's work is serialised by its context
// alone: no strand, no hand-over between I/O threads.
using Strand = asio::io_context::executor_type;

// Per connection: what Shutdown needs to end it. Its session runs on the connection's thread or, after a
// worker made a whole answer, on that worker until it next waits, so Shutdown's look goes through `mu`.
struct ConnState {
  ConnState(Strand s, std::string client) : strand(std::move(s)), ip(std::move(client)) {}
  Strand strand;
  std::string ip;
  std::mutex mu;
  // Reading a request (header or body): no handler runs for it.
  bool reading = false;  // guarded by mu
  int fd = -1;           // guarded by mu: the socket's, while the session runs
  // Set while streaming, which happens on the connection's thread alone.
  beast::tcp_stream* tcp = nullptr;    // guarded by mu
  asio::steady_timer* wake = nullptr;  // guarded by mu
  void Reading(bool now) {
    std::lock_guard<std::mutex> lock(mu);
    reading = now;
  }
};

struct Peer {
  std::string ip;
  std::string address;  // "ip:port"
};

// A request as read off its connection, and what its answer needs to know of it.
struct Incoming {
  Request req;
  unsigned version = 11;
  bool head = false;
  bool keep = false;
};

template <class Socket>
Peer PeerOf(const Socket& sock) {
  boost::system::error_code ec;
  auto ep = sock.remote_endpoint(ec);
  if (ec) return {};
  auto addr = ep.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
  }
  std::string ip = addr.to_string();
  return {ip, base::JoinHostPort(ip, std::to_string(ep.port()))};
}

// Whether the header has one reading only. A body is framed by Content-Length, or on HTTP/1.1 by one
// Transfer-Encoding of exactly "chunked": any other coding, or chunked on HTTP/1.0, would leave part
// of the body to be read as the next request by whoever reads it the other way. HTTP/1.1 requires
// exactly one Host, and no version may carry two.
bool OneReading(const http::request_parser<http::string_body>::value_type& msg) {
  int codings = 0, hosts = 0;
  for (const auto& field : msg) {
    if (field.name() == http::field::host) ++hosts;
    if (field.name() != http::field::transfer_encoding) continue;
    if (++codings > 1 || !beast::iequals(base::TrimSpace(field.value()), "chunked")) return false;
  }
  if (codings == 1 && (msg.version() != 11 || msg.count(http::field::content_length) != 0)) return false;
  return hosts == 1 || (hosts == 0 && msg.version() < 11);
}

// A read that ended because the client went, stopped or was stopped, not because of what it sent.
bool ClientGone(const boost::system::error_code& ec) {
  return ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
         ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
         ec == asio::error::bad_descriptor;
}

// Runs fn on the pool and resumes the calling coroutine on its own executor with what fn returned (or
// threw). The pool's thread is free the moment fn returns: nothing more of this call ever needs one,
// so a pool whose threads all wait (for a connection of the database, say) cannot keep a finished
// call from coming back, as co_spawn's last step on the pool would.
// When stay(value) says so, the coroutine goes on on the pool's thread instead, until it next waits:
// one wake-up less, for a caller whose next steps are safe on any thread.
template <class T, class F, class Stay = bool (*)(const T&)>
awaitable<T> OnPool(
    WorkerPool& pool, F fn, Stay stay = [](const T&) { return false; }) {
  auto home = co_await asio::this_coro::executor;
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, T)>(
      [&pool, &fn, &stay, home](auto handler) {
        pool.Post([fn = std::move(fn), stay = std::move(stay), handler = std::move(handler), home]() mutable {
          std::exception_ptr error;
          T value{};
          try {
            value = fn();
          } catch (...) {
            error = std::current_exception();
          }
          if (!error && stay(value)) {
            std::move(handler)(error, std::move(value));
            return;
          }
          asio::post(home, [handler = std::move(handler), error, value = std::move(value)]() mutable {
            std::move(handler)(error, std::move(value));
          });
        });
      },
      asio::use_awaitable);
}

// As many of the bytes as the socket takes now, without waiting; nullopt when it failed.
std::optional<size_t> SendNow(int fd, std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      return std::nullopt;
    }
  }
  return sent;
}

// A message as the bytes it goes out as (its header alone when told).
template <bool isRequest, class Body, class Fields>
std::string Serialized(http::message<isRequest, Body, Fields>& msg, bool header_only) {
  http::serializer<isRequest, Body, Fields> sr{msg};
  sr.split(header_only);
  std::string out;
  beast::error_code ec;
  while (!ec && !(header_only ? sr.is_header_done() : sr.is_done())) {
    sr.next(ec, [&](beast::error_code&, const auto& buffers) {
      size_t n = 0;
      for (auto b : beast::buffers_range_ref(buffers)) {
        out.append(static_cast<const char*>(b.data()), b.size());
        n += b.size();
      }
      sr.consume(n);
    });
  }
  return out;
}

// At most `places` holders at once, and one client at most `per_client` holders and waiters together;
// the others wait their turn, first come first served, on no thread, up to `queue` of them. Once closed
// it refuses its waiters and whoever comes. While the places are taken, an answer may be tried without
// one, and wait for one only if it goes on; up to `holds` of those wait holding what they made.
class Gate {
 public:
  Gate(int places, int holds, int queue, int per_client)
      : places_(std::max(places, 1)),
        holds_(std::max(holds, 0)),
        queue_(std::max(queue, 0)),
        per_client_(per_client) {}
  // True with a place taken; false at once when there is no room.
  awaitable<bool> Enter(const std::string& client) {
    auto home = co_await asio::this_coro::executor;
    // Only plain values in the initiation: GCC 12 can destroy a temporary of a co_await expression
    // twice.
    const std::string* who = &client;
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
        [this, home, who](auto handler) {
          auto resume = std::make_shared<decltype(handler)>(std::move(handler));
          auto answer = [resume, home](bool entered) {
            asio::post(home, [resume, entered] { std::move (*resume)(entered); });
          };
          std::unique_lock<std::mutex> lock(mu_);
          int& mine = mine_[*who];
          if (closed_ || (per_client_ > 0 && mine >= per_client_) ||
              (busy_ >= places_ && static_cast<int>(waiting_.size()) >= queue_)) {
            if (mine == 0) mine_.erase(*who);
            lock.unlock();
            answer(false);
            return;
          }
          ++mine;
          if (busy_ < places_) {
            ++busy_;
            lock.unlock();
            answer(true);
          } else {
            waiting_.push_back(Waiter{*who, std::move(answer)});
          }
        },
        asio::use_awaitable);
  }
  // A place now, or none: never a wait.
  bool TryEnter(const std::string& client) {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_ || busy_ >= places_) return false;
    int& mine = mine_[client];
    if (per_client_ > 0 && mine >= per_client_) {
      if (mine == 0) mine_.erase(client);
      return false;
    }
    ++mine;
    ++busy_;
    return true;
  }
  // Whether an answer may go ahead without a place: not while others wait their turn, or as many as may
  // already wait holding their first pieces, signs that long answers pile up and this one would likely
  // be made twice.
  bool MayTry() {
    std::lock_guard<std::mutex> lock(mu_);
    return !closed_ && waiting_.empty() && holding_ < holds_;
  }
  // Leave to wait for a place holding a first piece; EndHold once waited.
  bool TryHold() {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_ || holding_ >= holds_) return false;
    ++holding_;
    return true;
  }
  void EndHold() {
    std::lock_guard<std::mutex> lock(mu_);
    --holding_;
  }
  // Gives the place to the first waiting, or back.
  void Leave(const std::string& client) {
    std::function<void(bool)> next;
    {
      std::lock_guard<std::mutex> lock(mu_);
      Forget(client);
      if (waiting_.empty()) {
        --busy_;
        return;
      }
      next = std::move(waiting_.front().answer);
      waiting_.pop_front();
    }
    next(true);
  }
  void Close() {
    std::deque<Waiter> refused;
    {
      std::lock_guard<std::mutex> lock(mu_);
      closed_ = true;
      refused.swap(waiting_);
      for (const Waiter& w : refused) Forget(w.client);
    }
    for (Waiter& w : refused) w.answer(false);
  }

 private:
  struct Waiter {
    std::string client;
    std::function<void(bool)> answer;
  };
  void Forget(const std::string& client) {
    auto it = mine_.find(client);
    if (it != mine_.end() && --it->second <= 0) mine_.erase(it);
  }
  std::mutex mu_;
  const int places_, holds_, queue_, per_client_;
  int busy_ = 0;                               // guarded by mu_
  int holding_ = 0;                            // guarded by mu_
  bool closed_ = false;                        // guarded by mu_
  std::deque<Waiter> waiting_;                 // guarded by mu_
  std::unordered_map<std::string, int> mine_;  // guarded by mu_: holders and waiters by client
};

// Lets a long answer's maker go on a thread of the makers, never on the connection's: it may hold a
// database connection and end a transaction as it goes.
struct MakerRelease {
  WorkerPool& makers;
  std::atomic<int>& in_flight;
  std::shared_ptr<std::function<bool(std::string&)>> maker;
  void Now() {
    if (!maker) return;
    makers.Post([m = std::move(maker), &n = in_flight]() mutable {
      m.reset();
      // Long answers' rows and pieces are made and freed on many threads: once the last of them is
      // made, their memory goes back to the system, not whenever each thread's heap next shrinks.
      if (n.fetch_sub(1) == 1) ::malloc_trim(0);
    });
  }
  ~MakerRelease() { Now(); }
};

int DescriptorCap() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 4096;
  if (lim.rlim_cur <= kSpareDescriptors * 2) return static_cast<int>(lim.rlim_cur / 2);
  return static_cast<int>(std::min<rlim_t>(lim.rlim_cur - kSpareDescriptors, 1 << 16));
}

}  // namespace

struct HTTPServer::Impl {
  Impl(ServerOptions o, Handler h)
      : opt(std::move(o)),
        handler(std::move(h)),
        long_answers(opt.long_answers.places, opt.long_answers.holds, opt.long_answers.queue,
                     opt.long_answers.per_client),
        workers(static_cast<size_t>(opt.workers), "mrv-worker"),
        makers(static_cast<size_t>(opt.maker_threads), "mrv-maker"),
        heavy(static_cast<size_t>(std::max(opt.heavy.threads, 1)), "mrv-heavy"),
        ios(MakeContexts(opt.io_threads)),
        io(*ios[0]),
        accept_strand(io.get_executor()),
        acceptor(accept_strand) {}

  static std::vector<std::unique_ptr<asio::io_context>> MakeContexts(int n) {
    std::vector<std::unique_ptr<asio::io_context>> out;
    for (int i = 0; i < std::max(n, 1); ++i) out.push_back(std::make_unique<asio::io_context>(1));
    return out;
  }

  ServerOptions opt;
  Handler handler;
  // Before the pools: a maker still queued there gives its place back as the pools stop.
  Gate long_answers;
  WorkerPool workers;
  WorkerPool makers;  // the later pieces of long answers (ServePieces)
  WorkerPool heavy;
  std::mutex heavy_mu;
  int heavy_load = 0;                                     // guarded by heavy_mu: running or waiting
  std::unordered_map<std::string, int> heavy_per_client;  // guarded by heavy_mu: the same, by address
  std::atomic<int> pieces_in_flight{0};                   // answers sent as they are made (ServePieces)
  std::atomic<int64_t> spooled{0};                        // bytes in their spool files
  std::vector<std::unique_ptr<asio::io_context>> ios;
  asio::io_context& io;  // the first: it also runs the accept loop
  size_t next_io = 0;
  // The acceptor is touched by the accept loop and by Shutdown: both on this strand.
  Strand accept_strand;
  tcp::acceptor acceptor;
  std::vector<std::thread> threads;
  std::atomic<bool> shutting_down{false};

  std::mutex mu;
  std::condition_variable cv;
  uint64_t next_id = 0;
  std::map<uint64_t, std::shared_ptr<ConnState>> conns;
  std::unordered_map<std::string, int> per_client;
  std::string bound;

  awaitable<void> Accept();
  // A connection's life: requests read, dispatched and answered in turn until it ends.
  awaitable<void> Session(uint64_t id, std::shared_ptr<ConnState> st, tcp::socket sock, Peer peer);
  // The next request of the connection; nullopt when the connection ends there (the client went, or
  // what it sent was answered with a plain error; `unread_input` then says whether to drain first).
  awaitable<std::optional<Incoming>> ReadRequest(ConnState& st, beast::tcp_stream& stream,
                                                 beast::flat_buffer& buf, const Peer& peer,
                                                 bool& unread_input);
  // The handler's answer, made on the connection's thread, in the heavy lane or on a worker.
  awaitable<Response> Dispatch(Request& req);
  // A whole answer; false when it could not be sent.
  awaitable<bool> WriteAnswer(beast::tcp_stream& stream, Response& resp, const Incoming& in, bool keep);
  // Ends the connection, draining first what the client still sends when told to.
  awaitable<void> Close(beast::tcp_stream& stream, bool unread_input);
  awaitable<Response> RunHeavy(Request& req);
  awaitable<bool> ServeStream(std::shared_ptr<ConnState> st, beast::tcp_stream& stream, const Request& req,
                              Response& resp, unsigned version);
  // An answer made while it is sent (Response::more), chunked; false when it was cut off.
  awaitable<bool> ServePieces(beast::tcp_stream& stream, Response& resp, unsigned version, bool head,
                              bool keep);
  // The maker's next piece into `out`, made on a thread of the makers; false after the last.
  awaitable<bool> NextPiece(std::function<bool(std::string&)>* make, std::string& out);
  // HEAD of a long answer: the length a GET would send, its pieces counted and let go.
  awaitable<bool> SendLength(beast::tcp_stream& stream, http::response<http::empty_body>& res, size_t first,
                             std::function<bool(std::string&)>* make);
  // Registers a new connection unless its client or the server is at its cap.
  std::optional<uint64_t> Register(const std::shared_ptr<ConnState>& st) {
    std::lock_guard<std::mutex> lock(mu);
    if (static_cast<int>(conns.size()) >= opt.max_conns) return std::nullopt;
    int& mine = per_client[st->ip];
    if (mine >= opt.max_conns_per_client) return std::nullopt;
    ++mine;
    uint64_t id = next_id++;
    conns.emplace(id, st);
    return id;
  }
  void Unregister(uint64_t id) {
    std::lock_guard<std::mutex> lock(mu);
    auto it = conns.find(id);
    if (it != conns.end()) {
      auto pc = per_client.find(it->second->ip);
      if (pc != per_client.end() && --pc->second <= 0) per_client.erase(pc);
      conns.erase(it);
    }
    cv.notify_all();
  }
  // Runs the I/O loop; an exception that escapes one connection's work is logged and the loop goes on.
  void RunIO(asio::io_context& ctx) {
    while (true) {
      try {
        ctx.run();
        return;
      } catch (const std::exception& e) {
        logging::Error("http connection failed", {{"err", e.what()}});
      } catch (...) {
        logging::Error("http connection failed", {{"err", "unknown exception"}});
      }
    }
  }
};

namespace {

template <class Message>
void CopyHeaders(Message& res, const Response& resp) {
  for (const auto& [k, v] : resp.headers) res.insert(k, v);
}

awaitable<void> WritePlain(beast::tcp_stream& stream, http::status status, const char* body) {
  http::response<http::string_body> res{status, 11};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::connection, "close");
  res.body() = body;
  res.prepare_payload();
  co_await http::async_write(stream, res, kAwait);
}

}  // namespace

awaitable<void> HTTPServer::Impl::Accept() {
  while (true) {
    Strand strand = ios[next_io++ % ios.size()]->get_executor();
    auto [ec, sock] = co_await acceptor.async_accept(strand, kAwait);
    if (ec) {
      if (shutting_down || ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      // Out of descriptors and the like: pause instead of spinning.
      asio::steady_timer pause(io, std::chrono::milliseconds(10));
      co_await pause.async_wait(kAwait);
      continue;
    }
    if (shutting_down) {
      boost::system::error_code ignored;
      sock.close(ignored);
      continue;
    }
    boost::system::error_code ignored;
    Peer peer = PeerOf(sock);
    auto st = std::make_shared<ConnState>(strand, peer.ip);
    std::optional<uint64_t> id = Register(st);
    if (!id) {
      // Over a cap: refused at once, so that held connections cannot starve the others.
      sock.close(ignored);
      continue;
    }
    sock.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(strand, Session(*id, st, std::move(sock), std::move(peer)), asio::detached);
  }
}

awaitable<void> HTTPServer::Impl::Session(uint64_t id, std::shared_ptr<ConnState> st, tcp::socket sock,
                                          Peer peer) {
  // Leaves the registry on every way out, a connection whose work threw included.
  struct Registered {
    Impl* impl;
    uint64_t id;
    ~Registered() { impl->Unregister(id); }
  } registered{this, id};
  beast::tcp_stream stream(std::move(sock));
  {
    std::lock_guard<std::mutex> lock(st->mu);
    st->tcp = &stream;
    st->fd = stream.socket().native_handle();
  }
  beast::flat_buffer buf;
  bool unread_input = false;
  try {
    while (!shutting_down) {
      std::optional<Incoming> in = co_await ReadRequest(*st, stream, buf, peer, unread_input);
      if (!in) break;
      Response resp = co_await Dispatch(in->req);
      if (resp.stream) {
        co_await ServeStream(st, stream, in->req, resp, in->version);
        break;  // a stream ends its connection
      }
      bool keep = in->keep && !shutting_down;
      if (resp.more) {
        // HTTP/1.0 has no chunks: such an answer ends with its connection.
        if (in->version < 11) keep = false;
        if (!co_await ServePieces(stream, resp, in->version, in->head, keep)) break;
      } else if (!co_await WriteAnswer(stream, resp, *in, keep)) {
        break;
      }
      if (!keep) break;
    }
  } catch (...) {
    // The connection just ends; the others go on.
    logging::Error("http connection failed", {{"err", base::Message(std::current_exception())}});
  }
  {
    std::lock_guard<std::mutex> lock(st->mu);
    st->reading = false;
    st->tcp = nullptr;
    st->fd = -1;
  }
  co_await Close(stream, unread_input);
}

namespace {

// The body of a request whose header is read, however it arrives, within its limit: false when the
// connection ends there.
awaitable<bool> ReadBody(beast::tcp_stream& stream, beast::flat_buffer& buf,
                         http::request_parser<http::string_body>& parser, bool& truncated, std::string& cut,
                         bool& unread_input) {
  auto& hdr = parser.get();
  if (beast::iequals(hdr[http::field::expect], "100-continue")) {
    http::response<http::empty_body> cont{http::status::continue_, hdr.version()};
    auto [ec1, n1] = co_await http::async_write(stream, cont, kAwait);
    if (ec1) co_return false;
  }
  auto length = parser.content_length();
  if (length && *length > kBodyKeep) {
    // Keep the first bytes and leave the rest unread: the connection closes after the answer.
    truncated = true;
    size_t buffered = std::min(buf.size(), kBodyKeep);
    cut.assign(static_cast<const char*>(buf.data().data()), buffered);
    buf.consume(buffered);
    cut.resize(kBodyKeep);
    auto [ec2, n2] =
        co_await asio::async_read(stream, asio::buffer(cut.data() + buffered, kBodyKeep - buffered), kAwait);
    if (ec2) co_return false;
  } else {
    parser.body_limit(kBodyKeep);
    auto [ec2, n2] = co_await http::async_read(stream, buf, parser, kAwait);
    if (ec2 == http::error::body_limit) {
      truncated = true;
    } else if (ec2) {
      // A malformed chunk (an overflowing size among them) is answered before closing.
      if (!ClientGone(ec2) && ec2 != http::error::partial_message) {
        stream.expires_after(std::chrono::seconds(5));
        co_await WritePlain(stream, http::status::bad_request, "400 Bad Request");
        unread_input = true;
      }
      co_return false;
    }
  }
  co_return true;
}

}  // namespace

awaitable<std::optional<Incoming>> HTTPServer::Impl::ReadRequest(ConnState& st, beast::tcp_stream& stream,
                                                                 beast::flat_buffer& buf, const Peer& peer,
                                                                 bool& unread_input) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(kHeaderLimit);
  // The limit applies to the body only: a longer Content-Length must still reach the handler.
  parser.body_limit(boost::none);
  st.Reading(true);
  stream.expires_after(opt.header_timeout);
  auto [ec, n] = co_await http::async_read_header(stream, buf, parser, kAwait);
  if (ec) {
    if (ec == http::error::header_limit) {
      stream.expires_after(std::chrono::seconds(5));
      co_await WritePlain(stream, http::status::request_header_fields_too_large,
                          "431 Request Header Fields Too Large");
      unread_input = true;
    } else if (!ClientGone(ec)) {
      stream.expires_after(std::chrono::seconds(5));
      co_await WritePlain(stream, http::status::bad_request, "400 Bad Request");
    }
    co_return std::nullopt;
  }
  if (!OneReading(parser.get())) {
    stream.expires_after(std::chrono::seconds(5));
    co_await WritePlain(stream, http::status::bad_request, "400 Bad Request");
    unread_input = true;
    co_return std::nullopt;
  }
  // The body, however it arrives, within its own limit; a client that stops sending is dropped.
  stream.expires_after(opt.body_timeout);

  bool truncated = false;
  std::string cut;
  if (!parser.is_done() && !co_await ReadBody(stream, buf, parser, truncated, cut, unread_input))
    co_return std::nullopt;
  st.Reading(false);
  stream.expires_never();
  auto& msg = parser.get();
  std::optional<Incoming> in(std::in_place);
  Request& req = in->req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  size_t q = req.target.find('?');
  auto path = Unescape(std::string_view(req.target).substr(0, q), false);
  if (!path || path->empty() || (*path)[0] != '/') {
    co_await WritePlain(stream, http::status::bad_request, "400 Bad Request");
    co_return std::nullopt;
  }
  req.path = std::move(*path);
  if (q != std::string::npos) req.raw_query = req.target.substr(q + 1);
  req.query = Query::Parse(req.raw_query);
  for (const auto& field : msg)
    req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
  req.body = cut.empty() ? std::move(msg.body()) : std::move(cut);
  req.body_truncated = truncated;
  req.remote_addr = peer.address;
  in->head = msg.method() == http::verb::head;
  in->keep = msg.keep_alive() && !truncated;
  in->version = msg.version();
  unread_input = truncated;
  co_return in;
}

awaitable<Response> HTTPServer::Impl::Dispatch(Request& req) {
  try {
    if (opt.run_inline && opt.run_inline(req)) {
      req.on_io_thread = true;
      co_return handler(req);
    }
    if (opt.heavy.takes && opt.heavy.takes(req)) co_return co_await RunHeavy(req);
    // A long answer's place is held until its last piece is made or its maker is let go (ServePieces),
    // or until it is known to be no long answer.
    struct Place {
      Gate& gate;
      std::string client;
      ~Place() { gate.Leave(client); }
    };
    std::shared_ptr<Place> place;
    // While every place is taken, an answer is tried without one: one that fits in its first piece (an
    // empty list, say) needs none and goes out as any other.
    bool trying = false;
    std::string client;
    if (opt.long_answers.takes && opt.long_answers.takes(req)) {
      client = req.ClientIP();
      if (!long_answers.TryEnter(client)) {
        trying = long_answers.MayTry();
        if (!trying && !co_await long_answers.Enter(client)) co_return opt.long_answers.refuse(req);
      }
      if (!trying) place = std::make_shared<Place>(long_answers, client);
    }
    // A whole answer is written from the worker that made it, and the connection's next read begun
    // there: the connection's thread is not woken for it.
    auto run = [this, &req] { return handler(req); };
    auto stays = [](const Response& r) { return !r.stream && !r.more; };
    Response resp = co_await OnPool<Response>(workers, run, stays);
    if (trying && resp.more) {
      bool remake = false;
      if (!long_answers.TryEnter(client)) {
        // Its maker goes on a maker's thread: it may hold a database connection whose statement must
        // stop.
        auto let_go = [&] {
          if (!resp.more) return;
          pieces_in_flight.fetch_add(1);
          MakerRelease{makers, pieces_in_flight,
                       std::make_shared<std::function<bool(std::string&)>>(std::move(resp.more))};
        };
        struct Held {
          Gate* gate;
          ~Held() {
            if (gate) gate->EndHold();
          }
        } held{long_answers.TryHold() ? &long_answers : nullptr};
        // Beyond as many as may wait holding their rows' connections, this one lets its rows go and is
        // made again in its turn, so that long answers never hold more of the pool than that.
        remake = held.gate == nullptr;
        if (remake) let_go();
        if (!co_await long_answers.Enter(client)) {
          let_go();
          co_return opt.long_answers.refuse(req);
        }
      }
      place = std::make_shared<Place>(long_answers, client);
      if (remake) resp = co_await OnPool<Response>(workers, run, stays);
    }
    if (place && resp.more) {
      // Once the last piece is made, its maker (and the rows' database connection) goes and then the
      // place, there on the makers' thread: before the client has the last piece and can ask again.
      resp.more = [more = std::move(resp.more), place](std::string& out) mutable {
        const bool again = more(out);
        if (!again) {
          more = nullptr;
          place.reset();
        }
        return again;
      };
    }
    co_return resp;
  } catch (...) {
    // Costs only its request; the middleware's recoverer normally answers before this.
    logging::Error("http handler failed", {{"err", base::Message(std::current_exception())}});
  }
  Response failed;
  failed.status = 500;
  co_return failed;
}

awaitable<bool> HTTPServer::Impl::WriteAnswer(beast::tcp_stream& stream, Response& resp, const Incoming& in,
                                              bool keep) {
  http::status status = static_cast<http::status>(resp.status == 0 ? 200 : resp.status);
  std::string bytes;
  if (in.head) {
    http::response<http::empty_body> res{status, in.version};
    CopyHeaders(res, resp);
    res.content_length(resp.body.size());
    res.keep_alive(keep);
    bytes = Serialized(res, true);
  } else {
    http::response<http::string_body> res{status, in.version};
    CopyHeaders(res, resp);
    res.body() = std::move(resp.body);
    res.keep_alive(keep);
    res.prepare_payload();
    bytes = Serialized(res, false);
  }
  // Most answers fit the socket's buffer at once; the rest is written as the client takes it.
  std::optional<size_t> sent = SendNow(stream.socket().native_handle(), bytes);
  if (!sent) co_return false;
  if (*sent == bytes.size()) co_return true;
  auto [ec, n] =
      co_await asio::async_write(stream, asio::buffer(bytes.data() + *sent, bytes.size() - *sent), kAwait);
  co_return !ec;
}

awaitable<void> HTTPServer::Impl::Close(beast::tcp_stream& stream, bool unread_input) {
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  if (unread_input && !shutting_down) {
    // Closing with unread input makes the kernel send a reset that can destroy the answer in flight:
    // read what the client still sends, for a moment, before closing.
    stream.expires_after(std::chrono::seconds(2));
    char sink[16384];
    size_t drained = 0;
    while (drained < (64u << 20)) {
      auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), kAwait);
      if (ec) break;
      drained += n;
    }
  }
  stream.socket().close(ignored);
}

awaitable<Response> HTTPServer::Impl::RunHeavy(Request& req) {
  std::string ip = req.ClientIP();
  auto full = [&] {
    std::lock_guard<std::mutex> lock(heavy_mu);
    auto it = heavy_per_client.find(ip);
    int mine = it == heavy_per_client.end() ? 0 : it->second;
    return heavy_load >= opt.heavy.threads + opt.heavy.queue ||
           (opt.heavy.per_client > 0 && mine >= opt.heavy.per_client);
  };
  // A lane without room refuses before admission, which then counts nothing (a sign-in's attempt); a
  // request that admission refuses never takes a place.
  if (full()) co_return opt.heavy.refuse(req);
  if (opt.heavy.admit) {
    Response refused = opt.heavy.admit(req);
    if (refused.Written()) co_return refused;
  }
  struct Place {
    Impl& impl;
    const std::string& ip;
    ~Place() {
      std::lock_guard<std::mutex> lock(impl.heavy_mu);
      --impl.heavy_load;
      auto it = impl.heavy_per_client.find(ip);
      if (it != impl.heavy_per_client.end() && --it->second <= 0) impl.heavy_per_client.erase(it);
    }
  };
  bool over = false;
  {
    std::lock_guard<std::mutex> lock(heavy_mu);
    int mine = ++heavy_per_client[ip];
    over = ++heavy_load > opt.heavy.threads + opt.heavy.queue ||
           (opt.heavy.per_client > 0 && mine > opt.heavy.per_client);
  }
  Place place{*this, ip};
  // Taken by another in the moment admission ran.
  if (over) co_return opt.heavy.refuse(req);
  co_return co_await OnPool<Response>(heavy, [this, &req] { return handler(req); });
}

namespace {

// A long answer between its maker and its client: the maker's side fills the spool as fast as the
// pieces come; the client's side sends what it holds at the client's pace. Both run on the connection's
// thread; Wake() wakes the client's side, and `signaled` keeps a wake that lands while it writes.
struct PieceFlow {
  PieceFlow(const std::string& dir, std::atomic<int64_t>& spooled, const asio::any_io_executor& ex)
      : spool(dir, SpoolLimits{}, spooled), signal(ex) {}
  Spool spool;
  asio::steady_timer signal;
  bool signaled = false, making = true, cut = false, abandoned = false;
  void Wake() {
    signaled = true;
    signal.cancel();
  }
  awaitable<void> Wait() {
    if (!signaled) {
      signal.expires_at(asio::steady_timer::time_point::max());
      co_await signal.async_wait(kAwait);
    }
    signaled = false;
  }
};

// The maker's side of a long answer: pieces into the spool until the last, the client gone or a limit.
awaitable<void> FillSpool(PieceFlow& flow, MakerRelease& release,
                          std::function<awaitable<bool>(std::string&)> next) {
  try {
    std::string piece;
    bool more = true;
    while (more && !flow.abandoned) {
      more = co_await next(piece);
      if (!flow.spool.Push(std::move(piece))) {
        logging::Error("http answer cut off", {{"err", "its client takes it too slowly to keep it"}});
        flow.cut = true;
        break;
      }
      flow.Wake();
    }
  } catch (...) {
    logging::Error("http answer cut off", {{"err", base::Message(std::current_exception())}});
    flow.cut = true;
  }
  release.Now();
  flow.making = false;
  flow.Wake();
}

// The client's side: what the spool holds, sent as it comes; false when a write failed.
awaitable<bool> SendSpool(beast::tcp_stream& stream, PieceFlow& flow, bool chunked) {
  while (true) {
    std::string data = flow.spool.Take(kSendAtOnce);
    if (data.empty()) {
      if (flow.spool.Failed()) flow.cut = true;
      if (!flow.making || flow.cut) co_return true;
      co_await flow.Wait();
      continue;
    }
    stream.expires_after(kPieceWriteTimeout);
    auto [e, w] = chunked ? co_await asio::async_write(stream, http::make_chunk(asio::buffer(data)), kAwait)
                          : co_await asio::async_write(stream, asio::buffer(data), kAwait);
    if (e) co_return false;
  }
}

}  // namespace

awaitable<bool> HTTPServer::Impl::NextPiece(std::function<bool(std::string&)>* make, std::string& out) {
  out.clear();
  co_return co_await OnPool<bool>(makers, [make, &out] { return (*make)(out); });
}

awaitable<bool> HTTPServer::Impl::SendLength(beast::tcp_stream& stream, http::response<http::empty_body>& res,
                                             size_t first, std::function<bool(std::string&)>* make) {
  try {
    size_t total = first;
    std::string piece;
    while (co_await NextPiece(make, piece)) total += piece.size();
    total += piece.size();
    res.content_length(total);
  } catch (...) {
    logging::Error("http answer cut off", {{"err", base::Message(std::current_exception())}});
    co_return false;
  }
  http::response_serializer<http::empty_body> sr{res};
  stream.expires_after(kPieceWriteTimeout);
  auto [ec, n] = co_await http::async_write_header(stream, sr, kAwait);
  stream.expires_never();
  co_return !ec;
}

awaitable<bool> HTTPServer::Impl::ServePieces(beast::tcp_stream& stream, Response& resp, unsigned version,
                                              bool head, bool keep) {
  // The maker is let go as soon as it has made the last piece, however long the client then takes. Not
  // on a worker: while every connection of the pool is held by a maker, the workers may all be waiting
  // for one, and only the makers' progress gives one back.
  auto maker = std::make_shared<std::function<bool(std::string&)>>(std::move(resp.more));
  auto* make = maker.get();
  pieces_in_flight.fetch_add(1);
  MakerRelease release{makers, pieces_in_flight, std::move(maker)};

  http::response<http::empty_body> res{static_cast<http::status>(resp.status == 0 ? 200 : resp.status),
                                       version};
  CopyHeaders(res, resp);
  res.keep_alive(keep);
  std::string first = std::move(resp.body);
  if (head) co_return co_await SendLength(stream, res, first.size(), make);
  const bool chunked = version >= 11;
  res.chunked(chunked);
  http::response_serializer<http::empty_body> sr{res};
  stream.expires_after(kPieceWriteTimeout);
  if (auto [ec, n] = co_await http::async_write_header(stream, sr, kAwait); ec) co_return false;

  PieceFlow flow(opt.spool_dir, spooled, stream.get_executor());
  flow.spool.Push(std::move(first));
  // Plain pointers into this frame: GCC 12 can destroy a temporary of a co_await expression twice,
  // which a captured shared_ptr would not survive. `release` keeps the maker alive.
  asio::co_spawn(stream.get_executor(),
                 FillSpool(flow, release, [this, make](std::string& out) { return NextPiece(make, out); }),
                 asio::detached);
  const bool sent = co_await SendSpool(stream, flow, chunked);
  // The maker's side uses this frame: it must be done before the frame goes.
  flow.abandoned = true;
  while (flow.making) co_await flow.Wait();
  stream.expires_never();
  if (!sent || flow.cut) co_return false;
  if (!chunked) co_return true;
  stream.expires_after(kPieceWriteTimeout);
  auto [ec, n] = co_await asio::async_write(stream, http::make_chunk_last(), kAwait);
  stream.expires_never();
  co_return !ec;
}

namespace {

// A timer on the connection's thread that the stream's events cancel, to wake its loop.
std::shared_ptr<asio::steady_timer> WakeOnEvents(ConnState& st, Stream& s, std::shared_ptr<bool> woken) {
  auto timer = std::make_shared<asio::steady_timer>(st.strand);
  {
    std::lock_guard<std::mutex> lock(st.mu);
    st.wake = timer.get();
  }
  std::weak_ptr<asio::steady_timer> weak = timer;
  s.SetWaker([strand = st.strand, weak, woken] {
    asio::post(strand, [weak, woken] {
      *woken = true;
      if (auto t = weak.lock()) t->cancel();
    });
  });
  return timer;
}

// The client sends nothing on a stream: a read that completes means it went away, and a write it left
// waiting is given up at once. `over` is set before the socket goes, so that the reader, which resumes
// after that, no longer touches it.
void WatchForLeaving(Strand strand, tcp::socket& sock, std::shared_ptr<bool> gone, std::shared_ptr<bool> over,
                     std::weak_ptr<asio::steady_timer> wake) {
  asio::co_spawn(
      strand,
      [&sock, gone, over, wake]() -> awaitable<void> {
        char scratch[256];
        auto [e, read] = co_await sock.async_read_some(asio::buffer(scratch), kAwait);
        // Cancelled by the server (at its shutdown, or as the stream ends) is not the client going.
        if (e == asio::error::operation_aborted) co_return;
        *gone = true;
        if (auto t = wake.lock()) t->cancel();
        if (!*over) {
          boost::system::error_code ignored;
          sock.cancel(ignored);
        }
      },
      asio::detached);
}

// What the stream still holds and its last chunk, in a moment or not at all.
awaitable<void> EndStream(beast::tcp_stream& stream, Stream& s) {
  std::string rest = s.TakePending();
  stream.expires_after(kClosingWriteTimeout);
  if (!rest.empty()) {
    auto [e, w] = co_await asio::async_write(stream, http::make_chunk(asio::buffer(rest)), kAwait);
    if (e) co_return;
  }
  co_await asio::async_write(stream, http::make_chunk_last(), kAwait);
}

}  // namespace

awaitable<bool> HTTPServer::Impl::ServeStream(std::shared_ptr<ConnState> st, beast::tcp_stream& stream,
                                              const Request& req, Response& resp, unsigned version) {
  std::shared_ptr<Stream> s = resp.stream;
  auto deadline = req.ctx.Deadline();
  // Every write has its limit, and none outlives the deadline: a client that takes nothing cannot hold
  // the stream, its queue or its descriptor past either.
  auto bounded = [&stream, deadline](std::chrono::steady_clock::duration limit) {
    auto until = base::Clock::now() + limit;
    if (deadline && *deadline < until) until = *deadline;
    stream.expires_at(until);
  };
  http::response<http::empty_body> res{static_cast<http::status>(resp.status == 0 ? 200 : resp.status),
                                       version};
  CopyHeaders(res, resp);
  res.chunked(true);
  http::response_serializer<http::empty_body> sr{res};
  bounded(kStreamWriteTimeout);
  auto [ec, n] = co_await http::async_write_header(stream, sr, kAwait);

  // Sticky: a wake that lands while the loop is writing (no wait pending) must not be lost.
  auto woken = std::make_shared<bool>(false);
  std::shared_ptr<asio::steady_timer> timer = WakeOnEvents(*st, *s, woken);
  auto gone = std::make_shared<bool>(false);
  auto over = std::make_shared<bool>(false);
  WatchForLeaving(st->strand, stream.socket(), gone, over, timer);

  auto every = s->HeartbeatEvery();
  auto next_beat = base::Clock::now() + every;
  bool ok = !ec;
  auto write = [&](const std::string& data) -> awaitable<bool> {
    bounded(kStreamWriteTimeout);
    auto [e, w] = co_await asio::async_write(stream, http::make_chunk(asio::buffer(data)), kAwait);
    ok = !e;
    co_return ok;
  };
  // A stream that held a large queue gives its memory back to the system when it ends.
  bool held_much = false;
  while (ok) {
    *woken = false;
    std::string data = s->TakePending();
    held_much = held_much || data.size() > kStreamTrimBytes;
    if (!data.empty()) {
      if (!co_await write(data)) break;
      s->Sent();
    }
    auto now = base::Clock::now();
    if (s->Ended() || *gone || shutting_down || (deadline && now >= *deadline)) break;
    auto wake_at = deadline ? *deadline : now + std::chrono::hours(24);
    if (every.count() > 0) wake_at = std::min(wake_at, next_beat);
    if (!*woken) {
      timer->expires_at(wake_at);
      co_await timer->async_wait(kAwait);
    }
    if (every.count() > 0 && base::Clock::now() >= next_beat && !*gone && !shutting_down) {
      if (!co_await write(s->Heartbeat())) break;
      next_beat += every;
    }
  }
  if (ok && !*gone) co_await EndStream(stream, *s);
  stream.expires_never();
  {
    std::lock_guard<std::mutex> lock(st->mu);
    st->wake = nullptr;
  }
  s->Finish();
  if (held_much) makers.Post([] { ::malloc_trim(0); });
  *over = true;
  boost::system::error_code ignored;
  stream.socket().cancel(ignored);
  co_return true;
}

HTTPServer::HTTPServer(ServerOptions options, Handler handler) {
  unsigned cores = base::UsableCores();
  if (options.io_threads <= 0) options.io_threads = static_cast<int>(cores);
  if (options.workers <= 0) options.workers = 20;
  if (options.maker_threads <= 0) options.maker_threads = static_cast<int>(std::clamp(cores / 2, 2u, 8u));
  if (options.max_conns <= 0) options.max_conns = DescriptorCap();
  if (options.max_conns_per_client <= 0) options.max_conns_per_client = options.max_conns;
  impl_ = std::make_unique<Impl>(std::move(options), std::move(handler));
}

HTTPServer::~HTTPServer() {
  impl_->shutting_down = true;
  for (auto& ctx : impl_->ios) ctx->stop();
  for (auto& t : impl_->threads) {
    if (t.joinable()) t.join();
  }
  impl_->workers.Stop();
  impl_->workers.Join();
  impl_->makers.Stop();
  impl_->makers.Join();
  impl_->heavy.Stop();
  impl_->heavy.Join();
}

void HTTPServer::ListenAndServe() {
  Listen();
  Serve();
}

void HTTPServer::Listen() {
  Impl& m = *impl_;
  auto hp = base::SplitHostPort(m.opt.addr);
  if (!hp)
    throw base::Error("listen tcp " + m.opt.addr + ": address " + m.opt.addr + ": missing port in address");
  auto port_number = base::ParseInt(hp->port);
  if (!port_number || *port_number < 0 || *port_number > 65535) {
    throw base::Error("listen tcp " + m.opt.addr + ": invalid port " + base::Quote(hp->port));
  }
  boost::system::error_code ec;
  tcp::endpoint ep;
  std::string host = hp->host.empty() ? "0.0.0.0" : hp->host;
  auto addr = asio::ip::make_address(host, ec);
  if (!ec) {
    ep = tcp::endpoint(addr, static_cast<unsigned short>(*port_number));
  } else {
    tcp::resolver resolver(m.io);
    auto results = resolver.resolve(host, hp->port, ec);
    if (ec || results.empty())
      throw base::Error("listen tcp " + m.opt.addr + ": lookup " + host + ": " + ec.message());
    ep = *results.begin();
  }
  m.acceptor.open(ep.protocol(), ec);
  if (!ec) m.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) m.acceptor.bind(ep, ec);
  if (ec) throw base::Error("listen tcp " + m.opt.addr + ": bind: " + ec.message());
  m.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw base::Error("listen tcp " + m.opt.addr + ": listen: " + ec.message());
  {
    std::lock_guard<std::mutex> lock(m.mu);
    auto local = m.acceptor.local_endpoint();
    m.bound = base::JoinHostPort(local.address().to_string(), std::to_string(local.port()));
  }
}

void HTTPServer::Serve() {
  Impl& m = *impl_;
  asio::co_spawn(m.accept_strand, m.Accept(), asio::detached);
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  for (auto& ctx : m.ios) guards.push_back(asio::make_work_guard(*ctx));
  for (auto& ctx : m.ios) {
    m.threads.emplace_back([&m, c = ctx.get()] {
      ::pthread_setname_np(::pthread_self(), "mrv-io");
      m.RunIO(*c);
    });
  }
  std::unique_lock<std::mutex> lock(m.mu);
  m.cv.wait(lock, [&] { return m.shutting_down.load(); });
  guards.clear();
}

void HTTPServer::Shutdown(const base::Context& ctx) {
  Impl& m = *impl_;
  std::vector<std::shared_ptr<ConnState>> conns;
  {
    std::lock_guard<std::mutex> lock(m.mu);
    m.shutting_down = true;
    for (auto& [id, st] : m.conns) conns.push_back(st);
  }
  m.cv.notify_all();
  m.long_answers.Close();
  asio::post(m.accept_strand, [&m] {
    boost::system::error_code ignored;
    m.acceptor.close(ignored);
  });
  for (auto& st : conns) {
    asio::post(st->strand, [st] {
      std::lock_guard<std::mutex> lock(st->mu);
      // Nothing was started for a request still being read: it goes at once, like an idle connection.
      // The socket is shut where the system keeps it, so its pending read ends wherever it was begun.
      if (st->reading && st->fd >= 0) ::shutdown(st->fd, SHUT_RDWR);
      if (st->wake) {
        // A stream: its write, when one waits on a client that takes nothing, is given up too.
        st->wake->cancel();
        if (st->tcp) st->tcp->cancel();
      }
    });
  }
  std::unique_lock<std::mutex> lock(m.mu);
  while (!m.conns.empty()) {
    if (ctx.Done()) throw base::ContextError(ctx.Err());
    m.cv.wait_for(lock, std::chrono::milliseconds(50));
  }
}

std::string HTTPServer::BoundAddress() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->bound;
}

}  // namespace mirevo::httpserver
