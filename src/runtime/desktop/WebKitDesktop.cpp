/*
 * Forwards the Desktop interface to this folder's window and entry functions, and makes the event
 * loop, for which it reads the command line and the configuration itself to learn the
 * application's id.
 */
#include "runtime/desktop/WebKitDesktop.hpp"

#include "platform/ui/gtk/DesktopEventLoop.hpp"
#include "runtime/CommandLine.hpp"
#include "runtime/RuntimeConfig.hpp"
#include "runtime/desktop/DesktopEntryFile.hpp"
#include "runtime/desktop/WebViewWindow.hpp"

namespace tideway::runtime::desktop {

std::unique_ptr<transport::Transport> WebKitDesktop::openWindow(const WebWindowOptions& options, std::string& error) {
  return WebViewWindow::open(options, error);
}

std::optional<std::string> WebKitDesktop::installEntry(const DesktopEntry& entry, std::string& error) {
  return installDesktopEntry(entry, error);
}

std::optional<std::string> WebKitDesktop::installAgentAutostart(const std::string& executable, std::string& error) {
  return installAgentAutostartEntry(executable, error);
}

std::unique_ptr<platform::ui::EventLoop> makeDesktopEventLoop(const std::vector<std::string>& arguments) {
  std::string error;
  auto commandLine = parseCommandLine(arguments, error);
  // Arguments that do not parse end here too, and the reason in `error` is not passed on.
  if (!commandLine || commandLine->command != CommandLine::Command::runWindow) return nullptr;
  // A configuration that cannot be read is reported by the host, from inside the loop.
  std::string appId = defaultConfig().appId;
  // The default id stands when there is no configuration path or loading fails, so `runWindow`
  // gets a loop either way.
  if (auto path = appConfigPath(*commandLine)) {
    if (auto config = loadConfig(*path, error)) appId = config->appId;
  }
  return std::make_unique<platform::ui::gtk::DesktopEventLoop>(
      platform::ui::gtk::DesktopEventLoop::Options{appId, commandLine->launchURLs});
}

}  // namespace tideway::runtime::desktop
