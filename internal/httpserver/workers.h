// Threads that run handlers, which may block. A job goes straight to the idle thread that went idle
// last, which alone is woken; only when every thread is busy does it wait its turn in a queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace mirevo::httpserver {

class WorkerPool {
 public:
  // A callable run once, which may be move-only (a coroutine's resumption is).
  class Job {
   public:
    Job() = default;
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Job>) Job(F fn)
        : run_(std::make_unique<Of<F>>(std::move(fn))) {}  // NOLINT: implicit, as a lambda passes
    explicit operator bool() const { return run_ != nullptr; }
    void operator()() { run_->Run(); }

   private:
    struct Base {
      virtual ~Base() = default;
      virtual void Run() = 0;
    };
    template <class F>
    struct Of final : Base {
      explicit Of(F f) : fn(std::move(f)) {}
      void Run() override { fn(); }
      F fn;
    };
    std::unique_ptr<Base> run_;
  };
  // `name` names the threads for the system's tools (at most 15 characters).
  WorkerPool(size_t threads, const char* name);
  // Stops and joins.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs job on one of the threads, unless the pool was stopped, when it is dropped.
  void Post(Job job);
  // Threads finish the job they run and end; jobs still queued are dropped.
  void Stop();
  void Join();

 private:
  struct Thread {
    // 1 once a job (or the end) was handed over. A futex of its own: std::binary_semaphore spins and
    // yields the processor before it sleeps, each yield a context switch of its own.
    std::atomic<uint32_t> woken{0};
    Job job;  // handed over with woken; empty: end
    void Wait();
    void Wake();
  };
  void Run(Thread& me);

  std::mutex mu_;
  bool stopped_ = false;       // guarded by mu_
  std::deque<Job> queue_;      // guarded by mu_: waiting while every thread is busy
  std::vector<Thread*> idle_;  // guarded by mu_: the last to go idle at the back
  std::vector<std::unique_ptr<Thread>> slots_;
  std::vector<std::thread> threads_;
};

}  // namespace mirevo::httpserver
