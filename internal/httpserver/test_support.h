// Helpers for the tests of this area: the real server core on a free loopback port, and a raw
// client socket for the cases that need byte-level control.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "internal/base/context.h"
#include "internal/base/strings.h"
#include "internal/httpserver/server.h"
#include "internal/testutil/capture.h"

namespace mirevo::httpserver::testing {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

inline Millis Since(base::Clock::time_point start) {
  return std::chrono::duration_cast<Millis>(base::Clock::now() - start);
}

// An HTTPServer listening on 127.0.0.1 with a free port, served from a thread of its own.
class TestServer {
 public:
  explicit TestServer(Handler handler, ServerOptions options = {}) {
    options.addr = "127.0.0.1:0";
    server_ = std::make_unique<HTTPServer>(options, std::move(handler));
    thread_ = std::thread([this] {
      try {
        server_->ListenAndServe();
      } catch (const std::exception& e) {
        error_ = e.what();
      }
      returned_ = true;
    });
    auto until = base::Clock::now() + 30s;
    while (server_->BoundAddress().empty() && !returned_ && base::Clock::now() < until) {
      std::this_thread::sleep_for(2ms);
    }
    if (server_->BoundAddress().empty()) throw std::runtime_error("server did not start: " + error_);
  }

  ~TestServer() {
    if (!shut_down_) {
      try {
        Shutdown(base::WithTimeout(base::Context(), 10s));
      } catch (...) {
      }
    }
    if (thread_.joinable()) thread_.join();
  }

  void Shutdown(const base::Context& ctx) {
    shut_down_ = true;
    server_->Shutdown(ctx);
  }

  std::string Addr() const { return server_->BoundAddress(); }
  int Port() const { return std::stoi(base::SplitHostPort(Addr())->port); }
  std::string URL(std::string_view path) const { return "http://" + Addr() + std::string(path); }
  // ListenAndServe has returned.
  bool Returned() const { return returned_; }

 private:
  std::unique_ptr<HTTPServer> server_;
  std::thread thread_;
  std::atomic<bool> returned_{false};
  std::atomic<bool> shut_down_{false};
  std::string error_;
};

using testutil::StderrCapture;

// One response as read off the wire.
struct RawResponse {
  int status = 0;
  std::string status_line;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;                            // chunked bodies decoded
  std::string Header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? "" : it->second;
  }
  bool Has(const std::string& lower_name) const { return headers.count(lower_name) != 0; }
};

// A blocking TCP client with timeouts on every read.
class RawConn {
 public:
  // `from`: the local address to connect from (any 127.x.y.z works on loopback), "" for the default.
  explicit RawConn(int port, const std::string& from = "") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (!from.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawConn() { Close(); }
  RawConn(const RawConn&) = delete;
  RawConn& operator=(const RawConn&) = delete;

  bool Connected() const { return connected_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // "127.0.0.1:port" of this end.
  std::string LocalAddr() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }

  // False when the peer is gone.
  bool Send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Waits for what should come are long, so that a loaded machine never loses; a close keeps a shorter
  // one, below the server's idle limit, so that a close that only that limit made shows.

  // Reads until the buffered input holds `marker`, the peer closes or time runs out; true when the
  // marker arrived.
  bool ReadUntil(std::string_view marker, Millis timeout = 30000ms) {
    auto until = base::Clock::now() + timeout;
    while (buf_.find(marker) == std::string::npos) {
      if (!Fill(until)) return false;
    }
    return true;
  }

  // Waits for the peer to close (end of stream or reset); bytes that arrive meanwhile are kept.
  bool WaitClosed(Millis timeout = 5000ms) {
    auto until = base::Clock::now() + timeout;
    while (Fill(until)) {
    }
    return closed_;
  }

  // Reads one whole response: a Content-Length body, a chunked body, or (head) none.
  std::optional<RawResponse> ReadResponse(Millis timeout = 30000ms, bool head = false) {
    auto until = base::Clock::now() + timeout;
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(until)) return std::nullopt;
    }
    RawResponse res;
    std::string head_text = buf_.substr(0, end);
    buf_.erase(0, end + 4);
    size_t line_end = head_text.find("\r\n");
    res.status_line = head_text.substr(0, line_end);
    if (res.status_line.size() >= 12) res.status = std::stoi(res.status_line.substr(9, 3));
    size_t pos = line_end == std::string::npos ? head_text.size() : line_end + 2;
    while (pos < head_text.size()) {
      size_t next = head_text.find("\r\n", pos);
      if (next == std::string::npos) next = head_text.size();
      std::string line = head_text.substr(pos, next - pos);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        res.headers[base::ToLower(line.substr(0, colon))] = value;
      }
      pos = next + 2;
    }
    if (head || res.status / 100 == 1 || res.status == 204 || res.status == 304) return res;
    if (base::EqualFold(res.Header("transfer-encoding"), "chunked")) {
      while (true) {
        size_t eol;
        while ((eol = buf_.find("\r\n")) == std::string::npos) {
          if (!Fill(until)) return std::nullopt;
        }
        size_t size = std::stoul(buf_.substr(0, eol), nullptr, 16);
        while (buf_.size() < eol + 2 + size + 2) {
          if (!Fill(until)) return std::nullopt;
        }
        res.body += buf_.substr(eol + 2, size);
        buf_.erase(0, eol + 2 + size + 2);
        if (size == 0) return res;
      }
    }
    size_t length = res.Has("content-length") ? std::stoul(res.Header("content-length")) : 0;
    while (buf_.size() < length) {
      if (!Fill(until)) return std::nullopt;
    }
    res.body = buf_.substr(0, length);
    buf_.erase(0, length);
    return res;
  }

  // Bytes received and not yet taken by ReadResponse.
  std::string& Buffered() { return buf_; }
  bool PeerClosed() const { return closed_; }

 private:
  // One read into the buffer; false on close, error or timeout.
  bool Fill(base::Clock::time_point until) {
    if (closed_ || fd_ < 0) return false;
    auto left = std::chrono::duration_cast<Millis>(until - base::Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc <= 0) return false;
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string buf_;
};

}  // namespace mirevo::httpserver::testing
