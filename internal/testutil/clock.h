// A clock that moves only when a test moves it, and a wait for a condition instead of a fixed sleep.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "internal/base/clock.h"

namespace mirevo::testutil {

class ManualClock {
 public:
  // Starts where the steady clock is, so that state kept from before reads the same as in production.
  ManualClock() : now_(base::Clock::now()) {}
  base::Clock::time_point Now() const { return now_.load(); }
  void Advance(base::Clock::duration d) { now_.store(now_.load() + d); }
  // The clock to hand to what is tested; it must not outlive this.
  base::NowFn Fn() const {
    return [this] { return Now(); };
  }

 private:
  std::atomic<base::Clock::time_point> now_;
};

// Polls `done` until it holds; false when `limit` passed first. The limit is generous on purpose: it
// only bounds how long a broken run hangs, it says nothing about speed.
template <typename Pred>
bool Eventually(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(30),
                std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  auto until = base::Clock::now() + limit;
  while (!done()) {
    if (base::Clock::now() >= until) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace mirevo::testutil
