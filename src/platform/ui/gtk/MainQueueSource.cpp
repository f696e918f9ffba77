/*
 * Lets GLib's default main context run the main DispatchQueue through a custom GSource: the
 * context asks whether tasks are pending before and after its poll, and runWork drains them.
 */
#include "platform/ui/gtk/MainQueueSource.hpp"

#include <glib.h>

#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::ui::gtk {

namespace {

using dispatch::DispatchQueue;

GSource* attachedSource = nullptr;

// A timeout of -1 puts no limit on the poll, so a sleeping context depends on wakeMainContext to
// notice a new task.
gboolean hasWork(GSource*, gint* timeout) {
  *timeout = -1;
  return DispatchQueue::main().hasPendingTasks();
}

gboolean hasWorkNow(GSource*) { return DispatchQueue::main().hasPendingTasks(); }

gboolean runWork(GSource*, GSourceFunc, gpointer) {
  DispatchQueue::main().drainMain();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs mainQueueFuncs = {hasWork, hasWorkNow, runWork, nullptr, nullptr, nullptr};

void wakeMainContext() { g_main_context_wakeup(nullptr); }

}  // namespace

void attachMainQueue(void (*stop)()) {
  if (attachedSource) return;
  attachedSource = g_source_new(&mainQueueFuncs, sizeof(GSource));
  g_source_set_name(attachedSource, "tideway main queue");
  g_source_attach(attachedSource, nullptr);
  DispatchQueue::main().setLoopHooks({wakeMainContext, stop});
}

void detachMainQueue() {
  if (!attachedSource) return;
  DispatchQueue::main().setLoopHooks({});
  g_source_destroy(attachedSource);
  // Destroying only takes the source out of the context; the reference from g_source_new is
  // dropped here.
  g_source_unref(attachedSource);
  attachedSource = nullptr;
}

}  // namespace tideway::platform::ui::gtk
