#pragma once

typedef struct _GtkWindow GtkWindow;

namespace tideway::platform::ui::gtk {

// The application's state follows its main window: shown with the focus in one of the application's
// windows → active; shown without it → inactive; minimised or hidden → background. Changes go through
// Application::transition, which posts the notifications of each step in the platform's order. Focus
// moving between the application's own windows (to a dialog it presents, say) changes nothing. The state
// is taken from the window once it has been shown for the first time. Main thread only.
class WindowLifecycle {
 public:
  // Follows `window` as the main window (until it is destroyed).
  static void follow(GtkWindow* window);
  static GtkWindow* mainWindow();
};

}  // namespace tideway::platform::ui::gtk
