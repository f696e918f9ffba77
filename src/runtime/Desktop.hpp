#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/Json.hpp"
#include "runtime/transport/Transport.hpp"

namespace tideway::runtime {

class RuntimeBridge;

struct WebWindowOptions {
  std::string appId;
  std::string appDirectory;  // the web application's files
  std::string title;         // the window's title while the page has none
  json::JsonObject window;   // the configuration's "window" block
  std::string dataPath;      // where the web view keeps its storage and caches (in the container)
  const RuntimeBridge* bridge = nullptr;  // the web URLs → local files conversion
  bool dev = false;          // `tideway dev`: the page reports its errors to the terminal
};

// An entry in the desktop's list of applications: it starts `tideway run APP_DIR` and makes the
// application the handler of its URL schemes.
struct DesktopEntry {
  std::string appId;
  std::string name;
  std::string executable;    // absolute
  std::string appDirectory;  // absolute
  std::vector<std::string> schemes;
  std::string comment = {};             // one line; none when empty
  std::vector<std::string> categories = {};  // the menu's categories; "Utility" when none
  std::string iconFile = {};            // the application's PNG or SVG; installed as the icon <appId>
};

// What the window module gives the runtime: native windows for the web application (a transport: its
// start shows the window and loads the application) and the desktop's list of applications. Only the
// window program (`tideway-window`) installs it; without it the front door hands `run APP_DIR` and
// `install-desktop` over to that program.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // Main thread. Nothing, and why in `error`, when no window can be opened.
  virtual std::unique_ptr<transport::Transport> openWindow(const WebWindowOptions& options, std::string& error) = 0;
  // Installs the entry; returns the file written, or nothing and why in `error`.
  virtual std::optional<std::string> installEntry(const DesktopEntry& entry, std::string& error) = 0;
  // Installs the XDG autostart entry that starts `executable agent` at login; the file written.
  virtual std::optional<std::string> installAgentAutostart(const std::string& executable, std::string& error) = 0;

  static void install(std::unique_ptr<Desktop> desktop);
  static Desktop* shared();
};

}  // namespace tideway::runtime
