#include "platform/dispatch/DispatchWorkItem.hpp"

namespace tideway::platform::dispatch {

DispatchWorkItem::DispatchWorkItem(std::function<void()> block) : block_(std::move(block)) {}

void DispatchWorkItem::perform() {
  std::function<void()> block;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    block = block_;
  }
  if (block) block();
}

void DispatchWorkItem::cancel() {
  std::function<void()> released;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    released.swap(block_);
  }
  // `released` dies here, outside the lock: its captures may run destructors that cancel other items.
}

bool DispatchWorkItem::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

}  // namespace tideway::platform::dispatch
