// Order taking under load, over keep-alive connections, one per terminal.
//   bench_orders pair <base url> <session> <csrf> <terminals> <seconds> <create body>
//     each terminal loops: POST /orders with the body, then GET /orders/{id}; prints the pairs per
//     second and the p50/p99 of the pair and of each request.
//   bench_orders fire <base url> <session> <csrf> <terminals> <seconds> <create body>
//     the same, with POST /orders/{id}/fire (which answers the view) as the second request.
//   bench_orders sale <base url> <session> <csrf> <terminals> <seconds> <create body>
//     each terminal loops on one sale: POST /orders with the body, POST /orders/{id}/fire, then
//     POST /orders/{id}/payments in cash (tendered 1000, a fresh key); prints the sales per second and
//     the p50/p99 of the sale and of each request.
//   bench_orders put <base url> <session> <csrf> <order id> <item id> <iterations>
//     one terminal changes the line's quantity (1, 2, 1, ...); prints the p50/p99 of the answer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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

// After each creation, `second` is "GET" (the view) or "fire" (POST /orders/{id}/fire).
int Pair(const std::string& base, const std::string& session, const std::string& csrf, int terminals,
         int seconds, const std::string& create, const std::string& second) {
  const bool fire = second == "fire";
  const std::string empty = "{}";
  std::atomic<bool> stop{false};
  std::atomic<long> failures{0};
  std::vector<std::vector<double>> pair(terminals), post(terminals), get(terminals);
  std::vector<std::thread> threads;
  for (int t = 0; t < terminals; ++t) {
    threads.emplace_back([&, t] {
      Terminal term(session, csrf);
      while (!stop) {
        auto a = Clock::now();
        long created = term.Call("POST", base + "/api/v1/orders", &create);
        auto b = Clock::now();
        std::string id = IdOf(term.body);
        long got = created != 201 ? 0
                   : fire         ? term.Call("POST", base + "/api/v1/orders/" + id + "/fire", &empty)
                                  : term.Call("GET", base + "/api/v1/orders/" + id, nullptr);
        auto c = Clock::now();
        if (created != 201 || got != 200) {
          ++failures;
          continue;
        }
        pair[t].push_back(Ms(c - a));
        post[t].push_back(Ms(b - a));
        get[t].push_back(Ms(c - b));
      }
    });
  }
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& th : threads) th.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all_pair, all_post, all_get;
  for (int t = 0; t < terminals; ++t) {
    all_pair.insert(all_pair.end(), pair[t].begin(), pair[t].end());
    all_post.insert(all_post.end(), post[t].begin(), post[t].end());
    all_get.insert(all_get.end(), get[t].begin(), get[t].end());
  }
  std::printf(
      "%.1f pairs/s  pair p50 %.2f ms p99 %.2f ms  |  POST p50 %.2f p99 %.2f  %s p50 %.2f p99 %.2f  "
      "(%zu pairs, %ld failed)\n",
      static_cast<double>(all_pair.size()) / elapsed, Pct(all_pair, 0.5), Pct(all_pair, 0.99),
      Pct(all_post, 0.5), Pct(all_post, 0.99), fire ? "fire" : "GET", Pct(all_get, 0.5), Pct(all_get, 0.99),
      all_pair.size(), failures.load());
  return failures.load() == 0 ? 0 : 1;
}

int Sale(const std::string& base, const std::string& session, const std::string& csrf, int terminals,
         int seconds, const std::string& create) {
  const std::string empty = "{}", payment = R"({"method":"cash","amount":1000,"amount_tendered":1000})";
  std::atomic<bool> stop{false};
  std::atomic<long> failures{0};
  std::vector<std::vector<double>> sale(terminals), post(terminals), fire(terminals), pay(terminals);
  std::vector<std::thread> threads;
  for (int t = 0; t < terminals; ++t) {
    threads.emplace_back([&, t] {
      Terminal term(session, csrf);
      for (long n = 0; !stop; ++n) {
        auto a = Clock::now();
        long created = term.Call("POST", base + "/api/v1/orders", &create);
        auto b = Clock::now();
        std::string id = IdOf(term.body);
        long fired = created == 201 ? term.Call("POST", base + "/api/v1/orders/" + id + "/fire", &empty) : 0;
        auto c = Clock::now();
        long paid = fired == 200 ? term.Call("POST", base + "/api/v1/orders/" + id + "/payments", &payment,
                                             "sale-" + std::to_string(t) + "-" + std::to_string(n) + "-" + id)
                                 : 0;
        auto d = Clock::now();
        if (created != 201 || fired != 200 || (paid != 200 && paid != 201)) {
          ++failures;
          continue;
        }
        sale[t].push_back(Ms(d - a));
        post[t].push_back(Ms(b - a));
        fire[t].push_back(Ms(c - b));
        pay[t].push_back(Ms(d - c));
      }
    });
  }
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& th : threads) th.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  auto all = [&](const std::vector<std::vector<double>>& per) {
    std::vector<double> out;
    for (const auto& v : per) out.insert(out.end(), v.begin(), v.end());
    return out;
  };
  std::vector<double> s = all(sale), p = all(post), f = all(fire), y = all(pay);
  std::printf(
      "%.1f sales/s  sale p50 %.2f ms p99 %.2f ms  |  POST p50 %.2f p99 %.2f  fire p50 %.2f p99 %.2f  "
      "pay p50 %.2f p99 %.2f  (%zu sales, %ld failed)\n",
      static_cast<double>(s.size()) / elapsed, Pct(s, 0.5), Pct(s, 0.99), Pct(p, 0.5), Pct(p, 0.99),
      Pct(f, 0.5), Pct(f, 0.99), Pct(y, 0.5), Pct(y, 0.99), s.size(), failures.load());
  return failures.load() == 0 ? 0 : 1;
}

int Put(const std::string& base, const std::string& session, const std::string& csrf,
        const std::string& order, const std::string& item, int iterations) {
  Terminal term(session, csrf);
  std::vector<double> times;
  long failures = 0;
  for (int i = 0; i < iterations; ++i) {
    std::string body = "{\"item_id\":\"" + item + "\",\"quantity\":" + (i % 2 ? "1" : "2") + "}";
    auto a = Clock::now();
    long status = term.Call("PUT", base + "/api/v1/orders/" + order + "/items", &body);
    auto b = Clock::now();
    if (status != 200) ++failures;
    times.push_back(Ms(b - a));
  }
  std::printf("p50 %.2f ms  p99 %.2f ms  (%d requests, %ld failed)\n", Pct(times, 0.5), Pct(times, 0.99),
              iterations, failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<std::string> a(argv, argv + argc);
  if (a.size() == 8 && (a[1] == "pair" || a[1] == "fire"))
    return Pair(a[2], a[3], a[4], std::stoi(a[5]), std::stoi(a[6]), a[7], a[1] == "pair" ? "GET" : "fire");
  if (a.size() == 8 && a[1] == "sale") return Sale(a[2], a[3], a[4], std::stoi(a[5]), std::stoi(a[6]), a[7]);
  if (a.size() == 8 && a[1] == "put") return Put(a[2], a[3], a[4], a[5], a[6], std::stoi(a[7]));
  std::fprintf(stderr,
               "usage: %s pair|fire|sale <base> <session> <csrf> <terminals> <seconds> <body>\n"
               "       %s put <base> <session> <csrf> <order> <item> <iterations>\n",
               argv[0], argv[0]);
  return 2;
}
