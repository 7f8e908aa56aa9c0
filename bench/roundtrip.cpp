// One sale at the counter, round trip by round trip, over keep-alive connections, one per terminal.
//   bench_roundtrip <base url> <session> <csrf> <terminals> <seconds> <items body> <payment body>
//     each terminal loops on its own order: POST /orders, POST /orders/{id}/items (three lines),
//     POST /orders/{id}/fire, POST /orders/{id}/payments (cash with tender, a fresh key); prints the
//     sales per second, the p50/p99 of the whole sale and of each step, and the fire step's statuses.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "terminal.h"

using bench::Clock;
using bench::IdOf;
using bench::Ms;
using bench::Pct;
using bench::Terminal;

namespace {
// Runs one thread per terminal, each with its own connection and its own Steps, so timings are
// recorded without locking. A step is sent only if the steps it depends on succeeded, and a sale's
// times are kept only when it went through. The threads share the stop flag, the failure and key
// counters, and the mutex-guarded tally of fire statuses. After the join the samples are merged,
// because percentiles cannot be combined from per-terminal percentiles.
struct Steps {
  std::vector<double> sale, create, items, fire, pay;
};

int Run(const std::string& base, const std::string& session, const std::string& csrf, int terminals,
        int seconds, const std::string& items, const std::string& payment) {
  std::atomic<bool> stop{false};
  std::atomic<long> failures{0}, keys{0};
  // Sized before the threads start and never resized, so the reference each thread holds to its
  // element stays valid.
  std::vector<Steps> steps(terminals);
  std::mutex fired_mu;
  std::map<long, long> fire_statuses;
  const std::string create = "{\"dining_option\":\"takeaway\",\"customer_name\":\"Bench\"}";
  // Keys unique across runs: one run's key sent again by the next would be another request.
  const std::string run = std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  std::vector<std::thread> threads;
  for (int t = 0; t < terminals; ++t) {
    threads.emplace_back([&, t] {
      Terminal term(session, csrf);
      Steps& s = steps[t];
      while (!stop) {
        auto a = Clock::now();
        long created = term.Call("POST", base + "/api/v1/orders", &create);
        // Taken before the next call, which clears the body.
        std::string id = IdOf(term.body);
        auto b = Clock::now();
        long added = created == 201
                         ? term.Call("POST", base + "/api/v1/orders/" + id + "/items", &items,
                                     "items-" + run + "-" + std::to_string(t) + "-" + std::to_string(++keys))
                         : 0;
        auto c = Clock::now();
        const std::string empty = "{}";
        // Payment below depends on the items step, not on this one: a refused fire is only tallied
        // and does not fail the sale.
        long fired = added == 200 ? term.Call("POST", base + "/api/v1/orders/" + id + "/fire", &empty) : 0;
        auto d = Clock::now();
        long paid = added == 200
                        ? term.Call("POST", base + "/api/v1/orders/" + id + "/payments", &payment,
                                    "pay-" + run + "-" + std::to_string(t) + "-" + std::to_string(++keys))
                        : 0;
        auto e = Clock::now();
        {
          std::lock_guard<std::mutex> lock(fired_mu);
          // Status 0 stands both for a fire that was skipped and for one whose request got no
          // answer.
          ++fire_statuses[fired];
        }
        if (created != 201 || added != 200 || paid != 200) {
          // The atomic increment gives each failure its own number, so at most three are printed
          // across the terminals. The body is still that of the last call made, which is the step
          // that failed.
          if (++failures <= 3) {
            std::fprintf(stderr, "failed sale: create %ld, items %ld, pay %ld: %s\n", created, added, paid,
                         term.body.substr(0, 300).c_str());
          }
          continue;
        }
        // Neighbouring steps share a timestamp, so the four step times add up to the sale time.
        s.sale.push_back(Ms(e - a));
        s.create.push_back(Ms(b - a));
        s.items.push_back(Ms(c - b));
        s.fire.push_back(Ms(d - c));
        s.pay.push_back(Ms(e - d));
      }
    });
  }
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // The flag is read only between sales, so a sale under way is finished and counted. The elapsed
  // time is therefore taken after the join: 104 sales in a 10 s run whose last one ends at 10.4 s
  // give 10.0 per second.
  stop = true;
  for (auto& th : threads) th.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  Steps all;
  for (const Steps& s : steps) {
    all.sale.insert(all.sale.end(), s.sale.begin(), s.sale.end());
    all.create.insert(all.create.end(), s.create.begin(), s.create.end());
    all.items.insert(all.items.end(), s.items.begin(), s.items.end());
    all.fire.insert(all.fire.end(), s.fire.begin(), s.fire.end());
    all.pay.insert(all.pay.end(), s.pay.begin(), s.pay.end());
  }
  std::printf(
      "%.1f sales/s  sale p50 %.2f ms p99 %.2f ms  |  create p50 %.2f p99 %.2f  items p50 %.2f p99 %.2f  "
      "fire p50 %.2f p99 %.2f  pay p50 %.2f p99 %.2f  (%zu sales, %ld failed; fire answered",
      static_cast<double>(all.sale.size()) / elapsed, Pct(all.sale, 0.5), Pct(all.sale, 0.99),
      Pct(all.create, 0.5), Pct(all.create, 0.99), Pct(all.items, 0.5), Pct(all.items, 0.99),
      Pct(all.fire, 0.5), Pct(all.fire, 0.99), Pct(all.pay, 0.5), Pct(all.pay, 0.99), all.sale.size(),
      failures.load());
  // Prints in ascending order of status, for example " 200 x118 409 x2".
  for (const auto& [status, n] : fire_statuses) std::printf(" %ld x%ld", status, n);
  std::printf(")\n");
  return failures.load() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Done while the process has a single thread, before any terminal creates its handle.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<std::string> a(argv, argv + argc);
  if (a.size() == 8) return Run(a[1], a[2], a[3], std::stoi(a[4]), std::stoi(a[5]), a[6], a[7]);
  std::fprintf(stderr,
               "usage: %s <base> <session> <csrf> <terminals> <seconds> <items body> <payment body>\n",
               argv[0]);
  return 2;
}
