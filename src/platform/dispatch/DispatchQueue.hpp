#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchWorkItem.hpp"

namespace tideway::platform::dispatch {

// A serial queue: its tasks run one at a time, in the order they were queued. A serial queue made with
// makeSerial runs on a thread of its own; the main queue runs on the thread that calls runMain (the
// process's main thread), or inline in whoever settles the system when nobody runs it.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  static DispatchQueue& main();
  static std::shared_ptr<DispatchQueue> makeSerial(std::string label);

  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;
  ~DispatchQueue();

  const std::string& label() const;

  void async(std::function<void()> work);
  void async(const std::shared_ptr<DispatchWorkItem>& item);
  void asyncAfter(double seconds, std::function<void()> work);
  void asyncAfter(double seconds, const std::shared_ptr<DispatchWorkItem>& item);
  void asyncAfter(TimePoint deadline, std::function<void()> work);

  // Runs `work` on this queue and waits for it; runs it inline when already on this queue.
  void sync(const std::function<void()>& work);

  bool isCurrent() const;

  // Main queue only. runMain processes tasks on the calling thread until stopMain is called; tasks
  // queued before runMain starts run first.
  void runMain();
  void stopMain();
  // Makes the calling thread the main queue's thread before runMain starts, so that work posted to the
  // main queue from it (during the launch, say) counts as being on the main queue.
  void bindMainThread();
  // Runs the tasks queued now (and those they queue) on the calling thread; returns how many ran.
  std::size_t drainMain();
  bool hasPendingTasks() const;
  // True when no thread runs the main queue, the calling thread is the one that does, or it stands in
  // for it.
  bool mayDriveMainHere() const;

  // Main queue only: while the main thread waits idle in runMain, the calling thread may stand in for it
  // and run the main queue's tasks itself (the manual clock does, so a fired timer needs no thread
  // hand-off). False when the main thread is busy, another event loop runs the main queue, or someone
  // already stands in. handBackMain returns the queue to the main thread.
  bool standInForMain();
  void handBackMain();

  // Main queue only: lets another event loop run the main queue instead of runMain (the desktop's, which
  // also runs the windows). `wake` is called from any thread whenever work is queued on the main queue;
  // that loop then runs drainMain on the main thread. stopMain calls `stop` instead of ending runMain.
  // Empty hooks give the main queue back to runMain.
  struct LoopHooks {
    void (*wake)() = nullptr;
    void (*stop)() = nullptr;
  };
  void setLoopHooks(LoopHooks hooks);

  struct State;

 private:
  DispatchQueue(std::string label, bool ownThread);
  std::shared_ptr<State> state_;
};

}  // namespace tideway::platform::dispatch
