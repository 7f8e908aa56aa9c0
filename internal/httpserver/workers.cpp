/*
 * Runs posted jobs on a fixed set of threads, each sleeping on its own futex word while idle. Post
 * hands a job to a thread from idle_ or else queues it, and Run empties the queue before going
 * idle, so queue_ and idle_ never both hold entries. Join returns only after Stop, since otherwise
 * the threads keep waiting.
 */
#include "internal/httpserver/workers.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mirevo::httpserver {

void WorkerPool::Thread::Wait() {
  // The kernel sleeps only if the word is still 0, so a Wake just before the call is not lost.
  while (woken.load(std::memory_order_acquire) == 0) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&woken), FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
  }
  woken.store(0, std::memory_order_relaxed);
}

void WorkerPool::Thread::Wake() {
  woken.store(1, std::memory_order_release);
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&woken), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

WorkerPool::WorkerPool(size_t threads, const char* name) {
  if (threads == 0) threads = 1;
  for (size_t i = 0; i < threads; ++i) slots_.push_back(std::make_unique<Thread>());
  for (auto& slot : slots_) {
    threads_.emplace_back([this, me = slot.get(), name] {
      ::pthread_setname_np(::pthread_self(), name);
      Run(*me);
    });
  }
}

WorkerPool::~WorkerPool() {
  Stop();
  Join();
}

void WorkerPool::Post(Job job) {
  std::unique_lock<std::mutex> lock(mu_);
  if (stopped_) return;
  if (idle_.empty()) {
    queue_.push_back(std::move(job));
    return;
  }
  Thread* next = idle_.back();
  idle_.pop_back();
  // Off idle_, the thread has no other poster, and it reads job only after Wake's release store.
  next->job = std::move(job);
  lock.unlock();
  next->Wake();
}

void WorkerPool::Stop() {
  std::vector<Thread*> idle;
  // Destroyed after mu_ is released, so a dropped job's destructor may call Post without deadlock.
  std::deque<Job> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
    idle.swap(idle_);
    dropped.swap(queue_);
  }
  for (Thread* t : idle) t->Wake();  // with no job: end
}

void WorkerPool::Join() {
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void WorkerPool::Run(Thread& me) {
  while (true) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (stopped_) return;
      if (!queue_.empty()) {
        job = std::move(queue_.front());
        queue_.pop_front();
      } else {
        idle_.push_back(&me);
        lock.unlock();
        me.Wait();
        if (!me.job) return;
        job = std::move(me.job);
        me.job = Job();
      }
    }
    job();
  }
}

}  // namespace mirevo::httpserver
