// The handlers' threads: every job runs once, at most as many at once as there are threads, the rest
// in order as threads come free; a move-only job is taken; a stopped pool runs nothing more.
#include "internal/httpserver/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace mirevo::httpserver {
namespace {

using namespace std::chrono_literals;

// A latch the test opens: jobs wait on it to keep their threads busy.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void Wait() {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [this] { return open; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu);
    open = true;
    cv.notify_all();
  }
};

TEST(WorkerPool, RunsEveryJobOnceWithAtMostItsThreadsAtOnce) {
  WorkerPool pool(4, "test-worker");
  std::atomic<int> running{0}, most{0}, done{0};
  std::promise<void> all;
  constexpr int kJobs = 2000;
  for (int i = 0; i < kJobs; ++i) {
    pool.Post([&] {
      int now = ++running;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      --running;
      if (++done == kJobs) all.set_value();
    });
  }
  ASSERT_EQ(all.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(done.load(), kJobs);
  EXPECT_LE(most.load(), 4);
}

TEST(WorkerPool, QueuedJobsRunInTheirOrderOnceAThreadIsFree) {
  WorkerPool pool(1, "test-worker");
  Gate gate;
  std::mutex mu;
  std::vector<int> order;
  std::promise<void> last;
  pool.Post([&] { gate.Wait(); });
  for (int i = 0; i < 5; ++i) {
    pool.Post([&, i] {
      std::lock_guard<std::mutex> lock(mu);
      order.push_back(i);
      if (i == 4) last.set_value();
    });
  }
  gate.Open();
  ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(WorkerPool, TakesAMoveOnlyJob) {
  WorkerPool pool(2, "test-worker");
  std::promise<int> got;
  auto value = std::make_unique<int>(42);
  pool.Post([v = std::move(value), &got] { got.set_value(*v); });
  auto f = got.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get(), 42);
}

TEST(WorkerPool, StopDropsWhatWaitsAndRunsNothingMore) {
  auto pool = std::make_unique<WorkerPool>(1, "test-worker");
  Gate gate;
  std::promise<void> started;
  std::atomic<int> ran{0};
  auto dropped = std::make_shared<int>(0);
  pool->Post([&] {
    started.set_value();
    gate.Wait();
  });
  ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  // Queued behind the busy thread: dropped by the stop, and what it holds let go with it.
  pool->Post([&ran, dropped] { ++ran; });
  EXPECT_EQ(dropped.use_count(), 2);
  pool->Stop();
  EXPECT_EQ(dropped.use_count(), 1);
  pool->Post([&ran] { ++ran; });
  gate.Open();
  pool.reset();  // joins: the running job finished
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace mirevo::httpserver
