#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tideway::runtime::transport {

// In lockstep each message runs until the system is quiescent before the next is taken, and a network
// thread must not wait for that: its messages queue here and run one at a time, in the order they
// came, on the queue's own thread. Any thread may push; stop drops what has not run.
class LockstepQueue {
 public:
  LockstepQueue();
  ~LockstepQueue();
  LockstepQueue(const LockstepQueue&) = delete;
  LockstepQueue& operator=(const LockstepQueue&) = delete;

  void push(std::function<void()> work);
  // Waits for the work that runs, then ends the thread. Not from the queue's own thread.
  void stop();

 private:
  void run();

  std::mutex mutex_;  // guards the two below
  std::condition_variable ready_;
  std::deque<std::function<void()>> work_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tideway::runtime::transport
