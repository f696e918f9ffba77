#include "platform/bluetooth/bluez/RequestQueue.hpp"

namespace tideway::platform::bluetooth::bluez {

void RequestQueue::push(Request request) {
  waiting_.push_back(std::move(request));
  if (!running_) runNext();
}

void RequestQueue::clear() {
  waiting_.clear();
  running_ = false;
  ++generation_;
}

void RequestQueue::runNext() {
  if (waiting_.empty()) return;
  running_ = true;
  Request request = std::move(waiting_.front());
  waiting_.pop_front();
  // Each run has its own token, so a late or repeated `finished` cannot move the queue on.
  request([this, run = ++generation_] {
    if (run != generation_ || !running_) return;
    running_ = false;
    runNext();
  });
}

}  // namespace tideway::platform::bluetooth::bluez
