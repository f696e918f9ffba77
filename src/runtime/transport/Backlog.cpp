/*
 * Turns a drop below a limit into a wake-up. The count changes before the lock is taken and
 * waiters test full() under that lock, so no wake-up falls between a waiter's test and its wait.
 */
#include "runtime/transport/Backlog.hpp"

namespace tideway::runtime::transport {

void Backlog::bytesWritten(std::size_t count) {
  const std::size_t before = bytes_.fetch_sub(count);
  // With a limit of 100, going from 120 to 90 crosses it; going from 90 to 60 does not.
  drained(before >= limits_.bytes && before - count < limits_.bytes);
}

void Backlog::drained(bool crossedLimit) {
  if (!crossedLimit || full()) return;
  std::lock_guard lock(mutex_);
  if (waiters_ > 0) room_.notify_all();
  if (resume_) resume_();  // under the lock: once onRoom({}) returns, no resume runs
}

void Backlog::waitForRoom(const std::function<bool()>& stop) {
  if (!full()) return;
  std::unique_lock lock(mutex_);
  ++waiters_;
  room_.wait(lock, [&] { return !full() || (stop && stop()); });
  --waiters_;
}

void Backlog::onRoom(std::function<void()> resume) {
  std::lock_guard lock(mutex_);
  resume_ = std::move(resume);
}

void Backlog::wake() {
  std::lock_guard lock(mutex_);
  room_.notify_all();
}

}  // namespace tideway::runtime::transport
