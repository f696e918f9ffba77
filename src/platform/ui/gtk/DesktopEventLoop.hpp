#pragma once

#include <string>
#include <vector>

#include "platform/ui/ApplicationMain.hpp"

typedef struct _GtkApplication GtkApplication;

namespace tideway::platform::ui::gtk {

// Runs the application on the desktop: a GtkApplication under the application's identifier, so that a
// second launch of the same application hands its URLs to the instance that runs (which passes them to
// the application delegate's open-URL path) and ends. The main queue is run by the GLib main context.
class DesktopEventLoop : public EventLoop {
 public:
  struct Options {
    std::string applicationId;      // how other launches find this one; not unique when it is not a valid id
    std::vector<std::string> urls;  // URLs (or file paths) the launch was given
  };

  explicit DesktopEventLoop(Options options);
  ~DesktopEventLoop() override;
  DesktopEventLoop(const DesktopEventLoop&) = delete;
  DesktopEventLoop& operator=(const DesktopEventLoop&) = delete;

  bool claimLaunch(int& exitStatus) override;
  void run(Application& application) override;

  // The GtkApplication of the loop that runs; windows join it. Main thread.
  static GtkApplication* application();

 private:
  Options options_;
  GtkApplication* application_ = nullptr;
};

}  // namespace tideway::platform::ui::gtk
