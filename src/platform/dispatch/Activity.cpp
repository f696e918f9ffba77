/*
 * Keeps one process-wide count of work in flight and lets settle() block until it reaches zero,
 * draining the main queue on the calling thread when that thread may drive it.
 */
#include "platform/dispatch/Activity.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::dispatch {

namespace {

struct Counter {
  std::atomic<std::size_t> count{0};
  std::atomic<int> waiters{0};
  std::mutex mutex;
  std::condition_variable changed;
};

Counter& counter() {
  static Counter instance;
  return instance;
}

void wakeWaiters() {
  auto& c = counter();
  if (c.waiters.load() > 0) {
    std::lock_guard lock(c.mutex);
    c.changed.notify_all();
  }
}

}  // namespace

void Activity::begin() { counter().count.fetch_add(1); }

void Activity::end() {
  if (counter().count.fetch_sub(1) == 1) wakeWaiters();
}

void Activity::notify() { wakeWaiters(); }

void Activity::settle() {
  auto& c = counter();
  auto& main = DispatchQueue::main();
  for (;;) {
    const bool drive = main.mayDriveMainHere();
    if (drive) main.drainMain();
    if (c.count.load() == 0) return;
    std::unique_lock lock(c.mutex);
    // Announced before the count is read again: end() lowers the count before it reads waiters, so
    // at least one side sees the other and the last wake-up is not lost.
    c.waiters.fetch_add(1);
    // The time-out is only a safety net; every change that matters notifies.
    c.changed.wait_for(lock, std::chrono::milliseconds(100), [&] {
      return c.count.load() == 0 || (drive && main.hasPendingTasks());
    });
    c.waiters.fetch_sub(1);
  }
}

}  // namespace tideway::platform::dispatch
