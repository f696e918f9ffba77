/*
 * Runs pushed work on one thread, first in, first out; push and stop change the shared state under
 * the mutex, then wake it.
 */
#include "runtime/transport/LockstepQueue.hpp"

namespace tideway::runtime::transport {

// thread_ is declared last, so the mutex, condition and queue exist before run() uses them.
LockstepQueue::LockstepQueue() : thread_([this] { run(); }) {}

LockstepQueue::~LockstepQueue() { stop(); }

void LockstepQueue::push(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
  }
  ready_.notify_one();
}

void LockstepQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void LockstepQueue::run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !work_.empty(); });
      if (stopping_) return;
      work = std::move(work_.front());
      work_.pop_front();
    }
    // Runs unlocked, so the work may itself push.
    work();
  }
}

}  // namespace tideway::runtime::transport
