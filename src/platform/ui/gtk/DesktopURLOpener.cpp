/*
 * Decides which URLs the desktop may open and hands them over, reporting success through a
 * completion. The settings URL becomes a command that starts the desktop's settings program, while
 * web and mail URLs go to GIO's default handler. Queries are answered at once on the caller's
 * thread; opening is always moved to the main queue, where the completion is called too.
 */
#include "platform/ui/gtk/DesktopURLOpener.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::ui::gtk {

namespace {

bool isSettingsURL(const foundation::URL& url) { return url.absoluteString() == kOpenSettingsURLString; }

bool isHandedToTheDesktop(const foundation::URL& url) {
  const std::string scheme = url.scheme();
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// The desktop's settings program with the page for one application, when both exist here.
std::optional<std::vector<std::string>> settingsCommand(const std::string& applicationId) {
  // For an id org.example.App the command is the program's full path, then "applications", then
  // "org.example.App.desktop".
  const std::string desktopId = applicationId + ".desktop";
  GDesktopAppInfo* entry = g_desktop_app_info_new(desktopId.c_str());
  if (!entry) return std::nullopt;
  // Only the entry's existence matters, so it is released at once.
  g_object_unref(entry);
  gchar* program = g_find_program_in_path("gnome-control-center");
  if (!program) return std::nullopt;
  std::vector<std::string> command{program, "applications", desktopId};
  g_free(program);
  return command;
}

// The first element must be a full path, as these flags do not search PATH. True means that the
// process started, not that it showed anything.
bool spawn(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  GError* error = nullptr;
  const bool started = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
  g_clear_error(&error);
  return started;
}

void launched(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back the function allocated in openOnMain, so it is freed on every path, even when it is
  // empty.
  std::unique_ptr<std::function<void(bool)>> completion(static_cast<std::function<void(bool)>*>(data));
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri_finish(result, &error);
  g_clear_error(&error);
  if (*completion) (*completion)(opened);
}

}  // namespace

DesktopURLOpener::DesktopURLOpener(std::string applicationId) : applicationId_(std::move(applicationId)) {}

// True means that a handler is installed, not that a later open will succeed.
bool DesktopURLOpener::canOpen(const foundation::URL& url) {
  if (isSettingsURL(url)) return settingsCommand(applicationId_).has_value();
  if (!isHandedToTheDesktop(url)) return false;
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme(url.scheme().c_str());
  if (!handler) return false;
  g_object_unref(handler);
  return true;
}

void DesktopURLOpener::open(const foundation::URL& url, const foundation::Dictionary&,
                            std::function<void(bool)> completion) {
  // GIO answers on the main context; whoever asks, the opening happens on the main queue.
  dispatch::DispatchQueue::main().async([applicationId = applicationId_, url, completion = std::move(completion)]() mutable {
    openOnMain(applicationId, url, std::move(completion));
  });
}

void DesktopURLOpener::openOnMain(const std::string& applicationId, const foundation::URL& url,
                                  std::function<void(bool)> completion) {
  // Tested before the scheme, because the settings URL's own scheme is not among those handed on
  // and would be refused below.
  if (isSettingsURL(url)) {
    auto command = settingsCommand(applicationId);
    const bool opened = command && spawn(*command);
    if (completion) completion(opened);
    return;
  }
  if (!isHandedToTheDesktop(url)) {
    if (completion) completion(false);
    return;
  }
  // GIO carries only a raw pointer to its callback, so the completion moves to the heap and
  // launched becomes its owner.
  g_app_info_launch_default_for_uri_async(url.absoluteString().c_str(), nullptr, nullptr, launched,
                                          new std::function<void(bool)>(std::move(completion)));
}

}  // namespace tideway::platform::ui::gtk
