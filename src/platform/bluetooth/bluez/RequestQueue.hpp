#pragma once

#include <cstdint>
#include <deque>
#include <functional>

namespace tideway::platform::bluetooth::bluez {

// The requests to one attribute, run one at a time: BlueZ answers a second request to an attribute
// that has one outstanding with InProgress, so the next waits here until the one before finished.
// Main thread.
class RequestQueue {
 public:
  using Finished = std::function<void()>;
  using Request = std::function<void(Finished finished)>;

  // Runs the request now when the attribute is idle, else after those before it. The request calls
  // `finished` once its answer is in.
  void push(Request request);
  // Drops the waiting requests (the link ended); the running one's `finished` then does nothing.
  void clear();

 private:
  void runNext();

  std::deque<Request> waiting_;
  bool running_ = false;
  std::uint64_t generation_ = 0;  // the current run
};

}  // namespace tideway::platform::bluetooth::bluez
