#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/Json.hpp"
#include "runtime/MessageSink.hpp"

namespace tideway::runtime {

class Runtime;
class RuntimeBridge;

// The bridge to a web application shown in a native window.
class WebWindow {
 public:
  virtual ~WebWindow() = default;
  // Where the runtime's answers and events for the page go; any thread.
  virtual std::shared_ptr<MessageSink> sink() = 0;
  // Shows the window, loads the web application and hands its messages to `runtime`; `plugins` (names,
  // methods and their return kinds) are told to each page that greets the bridge.
  virtual void start(Runtime& runtime, json::JsonArray plugins) = 0;
};

struct WebWindowOptions {
  std::string appId;
  std::string appDirectory;  // the web application's files
  std::string title;         // the window's title while the page has none
  json::JsonObject window;   // the configuration's "window" block
  std::string dataPath;      // where the web view keeps its storage and caches (in the container)
  const RuntimeBridge* bridge = nullptr;  // the web URLs → local files conversion
};

// An entry in the desktop's list of applications: it starts `tideway run APP_DIR` and makes the
// application the handler of its URL schemes.
struct DesktopEntry {
  std::string appId;
  std::string name;
  std::string executable;    // absolute
  std::string appDirectory;  // absolute
  std::vector<std::string> schemes;
};

// What the desktop library gives the runtime: native windows for the web application and the
// desktop's list of applications. The executable installs it; without one (the test host, a build
// without the desktop) `run APP_DIR` and `install-desktop` say so.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // Main thread. Nothing, and why in `error`, when no window can be opened.
  virtual std::unique_ptr<WebWindow> openWindow(const WebWindowOptions& options, std::string& error) = 0;
  // Installs the entry; returns the file written, or nothing and why in `error`.
  virtual std::optional<std::string> installEntry(const DesktopEntry& entry, std::string& error) = 0;

  static void install(std::unique_ptr<Desktop> desktop);
  static Desktop* shared();
};

}  // namespace tideway::runtime
