/*
 * Looks up an application's desktop entry through GIO and launches it, handing the activation
 * token to the new process in its environment.
 */
#include "agent/ApplicationLauncher.hpp"

#include <gio/gdesktopappinfo.h>

#include "platform/foundation/Log.hpp"

namespace tideway::agent {

namespace foundation = platform::foundation;

bool ApplicationLauncher::launch(const std::string& appId, const std::string& activationToken) {
  const std::string desktopId = appId + ".desktop";
  GDesktopAppInfo* entry = g_desktop_app_info_new(desktopId.c_str());
  if (!entry) {
    foundation::Log::warning("agent: " + appId + " has no desktop entry " + desktopId +
                             " (tideway install-desktop installs one); it was not started");
    return false;
  }
  GAppLaunchContext* context = g_app_launch_context_new();
  // Wayland programs read the first variable, X11 startup notification the second; an empty token
  // sets neither.
  if (!activationToken.empty()) {
    g_app_launch_context_setenv(context, "XDG_ACTIVATION_TOKEN", activationToken.c_str());
    g_app_launch_context_setenv(context, "DESKTOP_STARTUP_ID", activationToken.c_str());
  }
  GError* error = nullptr;
  // No files are passed. True means that the launch was carried out, not that the application has
  // finished starting.
  const bool started = g_app_info_launch(G_APP_INFO(entry), nullptr, context, &error);
  if (!started) {
    foundation::Log::warning("agent: cannot start " + appId + ": " + (error ? error->message : "unknown error"));
    g_clear_error(&error);
  }
  g_object_unref(context);
  g_object_unref(entry);
  return started;
}

}  // namespace tideway::agent
