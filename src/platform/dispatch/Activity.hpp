#pragma once

#include <cstddef>

namespace tideway::platform::dispatch {

// Counts the work that is queued or running anywhere in the process (every dispatch queue, plus work
// that a subsystem declares in flight, such as a transfer on a network thread). Work scheduled for later
// on the clock does not count. The system is quiescent when the count is zero; the lockstep mode of the
// runtime and the tests wait for that.
class Activity {
 public:
  static void begin();
  static void end();

  // Blocks until the count is zero. When the calling thread may drive the main queue (it is the main
  // queue's thread, or no thread runs the main queue), the main queue's tasks run inline meanwhile.
  static void settle();

  // Wakes threads blocked in settle() so they look at the main queue again.
  static void notify();
};

// Declares one piece of work in flight for as long as it lives.
class ActivityHold {
 public:
  ActivityHold() { Activity::begin(); }
  ~ActivityHold() { Activity::end(); }
  ActivityHold(const ActivityHold&) = delete;
  ActivityHold& operator=(const ActivityHold&) = delete;
};

}  // namespace tideway::platform::dispatch
