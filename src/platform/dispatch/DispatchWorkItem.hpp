#pragma once

#include <functional>
#include <mutex>

namespace tideway::platform::dispatch {

// A block of work that can be cancelled until it runs. Cancelling releases the block at once, so that
// whatever it holds (a time-out's owner, say) is not kept alive by a timer that will never do anything.
class DispatchWorkItem {
 public:
  explicit DispatchWorkItem(std::function<void()> block);
  DispatchWorkItem(const DispatchWorkItem&) = delete;
  DispatchWorkItem& operator=(const DispatchWorkItem&) = delete;

  void perform();
  void cancel();
  bool isCancelled() const;

 private:
  mutable std::mutex mutex_;
  std::function<void()> block_;
  bool cancelled_ = false;
};

}  // namespace tideway::platform::dispatch
