#pragma once

namespace tideway::platform::ui::gtk {

// Hands the main queue to the GLib main context of the calling (main) thread: work queued on the main
// queue from any thread wakes the context, which then runs it; stopping the main queue calls `stop`.
// detachMainQueue gives the main queue back to runMain.
void attachMainQueue(void (*stop)());
void detachMainQueue();

}  // namespace tideway::platform::ui::gtk
