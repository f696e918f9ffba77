#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace tideway::runtime::transport {

// The work waiting on the bridge: calls taken but not yet started, and bytes of answers and events
// handed to the transport but not yet written. A transport stops taking messages while either is over
// its limit and goes on as they drain, so a client that stops reading keeps Tideway's memory bounded.
// Any thread counts; the counts are atomic, and only the change that gives a full backlog room again
// takes the lock to wake whoever waits.
class Backlog {
 public:
  struct Limits {
    std::size_t calls = 1024;
    std::size_t bytes = std::size_t{64} << 20;
  };

  explicit Backlog(Limits limits) : limits_(limits) {}
  Backlog(const Backlog&) = delete;
  Backlog& operator=(const Backlog&) = delete;

  const Limits& limits() const { return limits_; }
  std::size_t waitingBytes() const { return bytes_.load(); }

  void callWaiting() { calls_.fetch_add(1); }
  void callStarted() { drained(calls_.fetch_sub(1) == limits_.calls); }  // crossed the limit
  void bytesWaiting(std::size_t count) { bytes_.fetch_add(count); }
  void bytesWritten(std::size_t count);

  bool full() const {
    return calls_.load() >= limits_.calls ||
           bytes_.load() >= limits_.bytes;
  }
  // Blocks while the backlog is full, until `stop` says to give up.
  void waitForRoom(const std::function<bool()>& stop = {});
  // Called (from the thread that drained it) each time a full backlog has room again, for a transport
  // whose reader cannot block; it must not block itself. Empty to forget it.
  void onRoom(std::function<void()> resume);
  // Wakes every waiter to look at `stop` again.
  void wake();

 private:
  void drained(bool crossedLimit);

  const Limits limits_;
  std::atomic<std::size_t> calls_{0};
  std::atomic<std::size_t> bytes_{0};
  std::mutex mutex_;
  std::condition_variable room_;
  int waiters_ = 0;
  std::function<void()> resume_;
};

}  // namespace tideway::runtime::transport
