/*
 * Turns the GTK events of one main window into application states. The signal handlers only update
 * the shared `followed` record and queue one idle callback; updateState then works out the state
 * from that record and passes it to Application::transition. A window has to be followed before
 * its first map event, because shownOnce is set nowhere else and nothing is reported without it.
 */
#include "platform/ui/gtk/WindowLifecycle.hpp"

#include <gtk/gtk.h>

#include "platform/ui/Application.hpp"

namespace tideway::platform::ui::gtk {

namespace {

struct Followed {
  GtkWindow* window = nullptr;
  bool shownOnce = false;
  bool mapped = false;
  bool iconified = false;
  // Id of the queued idle source; 0 means none is queued, so a burst of events leads to one
  // update.
  guint pendingUpdate = 0;
};

Followed followed;

// Needs a main window to be set, as updateState checks; the other windows are reached through its
// GtkApplication.
bool anyWindowOfTheApplicationActive() {
  if (followed.window && gtk_window_is_active(followed.window)) return true;
  GtkApplication* application = gtk_window_get_application(followed.window);
  if (!application) return false;
  for (GList* item = gtk_application_get_windows(application); item; item = item->next) {
    if (gtk_window_is_active(GTK_WINDOW(item->data))) return true;
  }
  return false;
}

gboolean updateState(gpointer) {
  // Cleared first because this source ends on return: the next event must be able to queue a new
  // one, and onDestroy must not remove an id that is gone.
  followed.pendingUpdate = 0;
  if (!followed.window || !followed.shownOnce) return G_SOURCE_REMOVE;
  ApplicationState state = ApplicationState::inactive;
  // Checked before focus, so a minimised window counts as background even if some window is still
  // marked active.
  if (!followed.mapped || followed.iconified) {
    state = ApplicationState::background;
  } else if (anyWindowOfTheApplicationActive()) {
    state = ApplicationState::active;
  }
  Application::shared().transition(state);
  return G_SOURCE_REMOVE;
}

// Focus leaving one window of the application for another comes as two events; the state is read once
// both have been handled.
void scheduleUpdate() {
  if (followed.pendingUpdate == 0) followed.pendingUpdate = g_idle_add(updateState, nullptr);
}

void onActiveChanged(GObject*, GParamSpec*, gpointer) { scheduleUpdate(); }

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer) {
  followed.iconified = (event->new_window_state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0;
  scheduleUpdate();
  // FALSE lets the event go on to GTK's other handlers.
  return FALSE;
}

gboolean onMap(GtkWidget*, GdkEvent*, gpointer) {
  followed.mapped = true;
  followed.shownOnce = true;
  scheduleUpdate();
  return FALSE;
}

gboolean onUnmap(GtkWidget*, GdkEvent*, gpointer) {
  followed.mapped = false;
  scheduleUpdate();
  return FALSE;
}

void onWindowAdded(GtkApplication*, GtkWindow* window, gpointer) {
  g_signal_connect(window, "notify::is-active", G_CALLBACK(onActiveChanged), nullptr);
}

void onDestroy(GtkWidget*, gpointer) {
  // Without this the idle callback would still run after the record is cleared.
  if (followed.pendingUpdate != 0) g_source_remove(followed.pendingUpdate);
  followed = Followed{};
}

}  // namespace

void WindowLifecycle::follow(GtkWindow* window) {
  followed = Followed{};
  followed.window = window;
  g_signal_connect(window, "notify::is-active", G_CALLBACK(onActiveChanged), nullptr);
  g_signal_connect(window, "window-state-event", G_CALLBACK(onWindowState), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(onMap), nullptr);
  g_signal_connect(window, "unmap-event", G_CALLBACK(onUnmap), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(onDestroy), nullptr);
  // Windows added later, such as dialogs, are hooked only if the main window already belongs to
  // its application here.
  if (GtkApplication* application = gtk_window_get_application(window)) {
    g_signal_connect(application, "window-added", G_CALLBACK(onWindowAdded), nullptr);
  }
}

GtkWindow* WindowLifecycle::mainWindow() { return followed.window; }

}  // namespace tideway::platform::ui::gtk
