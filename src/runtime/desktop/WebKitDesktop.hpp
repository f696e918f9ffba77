#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ApplicationMain.hpp"
#include "runtime/Desktop.hpp"

namespace tideway::runtime::desktop {

// The runtime's desktop on GTK and WebKitGTK: web views in windows, desktop entries in the user's
// applications folder.
class WebKitDesktop : public Desktop {
 public:
  std::unique_ptr<transport::Transport> openWindow(const WebWindowOptions& options, std::string& error) override;
  std::optional<std::string> installEntry(const DesktopEntry& entry, std::string& error) override;
  std::optional<std::string> installAgentAutostart(const std::string& executable, std::string& error) override;
};

// The desktop's event loop for `tideway run APP_DIR [URL...]`, under the application's id (from its
// configuration); nothing for any other command line.
std::unique_ptr<platform::ui::EventLoop> makeDesktopEventLoop(const std::vector<std::string>& arguments);

}  // namespace tideway::runtime::desktop
