// Event fan-out: many open event streams, events committed into the outbox at a steady rate, and the
// delay from each commit to its arrival on every stream.
//   bench_fanout <host> <port> <session token> <database url> <server pid> [streams] [events] [rate/s]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/db/conn.h"

using Clock = std::chrono::steady_clock;

namespace {

// Two threads share the work: the main thread inserts rows on a fixed schedule while a reader
// polls the sockets with epoll. They meet in a mutex-guarded map from row id to commit time, which
// the publisher fills and the reader searches for the ids it cuts out of the streams. The sockets
// are connected before the reader starts, and the reader is joined before its results are used.
// CPU, thread and memory figures come from /proc, so the server must run on the same Linux host.
struct Stream {
  int fd = -1;
  std::string buf;
  size_t received = 0;
};

// The process name in parentheses may itself hold spaces or ')', so splitting starts after the
// last ')'. From there f[0] is the state, and f[11] and f[12] are user and system time in clock
// ticks: 250 and 50 at 100 ticks a second give 3.0 s.
double CpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream ss(line.substr(line.rfind(')') + 2));
  std::string field;
  std::vector<std::string> f;
  while (ss >> field) f.push_back(field);
  return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Keeps the whitespace after the colon, which is why the report prints the value straight after
// its label; a key that is not found gives "?".
std::string Status(int pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s host port token database-url server-pid [streams] [events] [rate]\n",
                 argv[0]);
    return 2;
  }
  std::string host = argv[1];
  int port = std::stoi(argv[2]);
  std::string token = argv[3];
  std::string url = argv[4];
  int pid = std::stoi(argv[5]);
  int streams = argc > 6 ? std::stoi(argv[6]) : 200;
  int events = argc > 7 ? std::stoi(argv[7]) : 1000;
  double rate = argc > 8 ? std::stod(argv[8]) : 100;

  int ep = epoll_create1(0);
  std::vector<Stream> conns(static_cast<size_t>(streams));
  std::string request = "GET /api/v1/events HTTP/1.1\r\nHost: " + host + "\r\nCookie: mrv_session=" + token +
                        "\r\nAccept: text/event-stream\r\n\r\n";
  for (int i = 0; i < streams; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      std::perror("connect");
      return 1;
    }
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return 1;
    conns[static_cast<size_t>(i)].fd = fd;
    epoll_event ev{};
    ev.events = EPOLLIN;
    // The index comes back with the socket's events, so the reader finds the Stream without a
    // search.
    ev.data.u32 = static_cast<uint32_t>(i);
    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
  }

  std::mutex mu;
  std::map<int64_t, Clock::time_point> committed;  // outbox id -> commit done
  std::vector<double> latencies_ms;
  std::atomic<bool> publishing_done{false};

  // Readers: every "data: {"id":N," line is one arrival.
  std::thread reader([&] {
    epoll_event evs[64];
    char chunk[65536];
    auto quiet_since = Clock::now();
    while (true) {
      int n = epoll_wait(ep, evs, 64, 200);
      auto now = Clock::now();
      if (n <= 0) {
        // The 200 ms timeout lets this check run without traffic: the reader leaves only when
        // publishing has ended and no socket was ready for over 2 s.
        if (publishing_done && now - quiet_since > std::chrono::seconds(2)) return;
        continue;
      }
      quiet_since = now;
      for (int k = 0; k < n; ++k) {
        Stream& s = conns[evs[k].data.u32];
        ssize_t got = read(s.fd, chunk, sizeof chunk);
        if (got <= 0) continue;
        s.buf.append(chunk, static_cast<size_t>(got));
        size_t pos;
        // A read may carry several events or end inside one. The marker is 12 characters long, so
        // in data: {"id":57,"x" start is 12, comma is 14 and the id is 57. While the comma has not
        // arrived the text stays buffered; once parsed, it is erased so that the marker is not
        // found twice.
        while ((pos = s.buf.find("data: {\"id\":")) != std::string::npos) {
          size_t start = pos + 12;
          size_t comma = s.buf.find(',', start);
          if (comma == std::string::npos) break;
          int64_t id = std::stoll(s.buf.substr(start, comma - start));
          s.buf.erase(0, comma);
          ++s.received;
          std::lock_guard<std::mutex> lock(mu);
          auto it = committed.find(id);
          if (it != committed.end()) {
            latencies_ms.push_back(std::chrono::duration<double, std::milli>(now - it->second).count());
          }
        }
      }
    }
  });

  std::this_thread::sleep_for(std::chrono::seconds(1));  // every stream open
  // Sampled after the streams are open, so the CPU figure leaves out the cost of connecting them.
  std::string threads_before = Status(pid, "Threads");
  double cpu_before = CpuSeconds(pid);
  auto conn = mirevo::db::Conn::Open(mirevo::base::Context(), url);
  auto start = Clock::now();
  for (int i = 0; i < events; ++i) {
    // Counted from the start, not from the previous insert, so one slow insert does not shift the
    // schedule: at 100/s event 250 is due at 2.5 s, and an overdue one goes out at once.
    auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i / rate));
    std::this_thread::sleep_until(due);
    int64_t id = conn->QueryRow(mirevo::base::Context(),
                                "INSERT INTO outbox_events (topic, payload) VALUES ('bench.tick', "
                                "jsonb_build_object('n', $1::int)) "
                                "RETURNING id",
                                i)
                     .Int(0);
    std::lock_guard<std::mutex> lock(mu);
    committed[id] = Clock::now();  // autocommit: the row is committed once the statement returns
  }
  publishing_done = true;
  reader.join();
  double cpu = CpuSeconds(pid) - cpu_before;
  double wall = std::chrono::duration<double>(Clock::now() - start).count();

  std::sort(latencies_ms.begin(), latencies_ms.end());
  // Needs the sorted list. The index is p times the count, rounded down and capped at the last
  // element: 0.50 of 5 samples gives index 2, the third smallest.
  auto pct = [&](double p) {
    if (latencies_ms.empty()) return 0.0;
    return latencies_ms[std::min(latencies_ms.size() - 1, static_cast<size_t>(p * latencies_ms.size()))];
  };
  size_t min_recv = SIZE_MAX, max_recv = 0;
  for (const auto& s : conns) {
    min_recv = std::min(min_recv, s.received);
    max_recv = std::max(max_recv, s.received);
  }
  std::printf("streams %d, events %d at %.0f/s\n", streams, events, rate);
  std::printf("deliveries %zu of %zu (per stream: min %zu, max %zu)\n", latencies_ms.size(),
              static_cast<size_t>(streams) * static_cast<size_t>(events), min_recv, max_recv);
  std::printf("commit to arrival: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", pct(0.50), pct(0.99),
              latencies_ms.empty() ? 0.0 : latencies_ms.back());
  std::printf("server CPU %.2f s over %.1f s (%.1f%% of one core)\n", cpu, wall, 100 * cpu / wall);
  std::printf("server threads with %d streams open: %s (before publishing: %s)\n", streams,
              Status(pid, "Threads").c_str(), threads_before.c_str());
  std::printf("server memory: RSS%s, peak%s\n", Status(pid, "VmRSS").c_str(), Status(pid, "VmHWM").c_str());
  return 0;
}
