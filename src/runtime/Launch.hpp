#pragma once

#include <memory>
#include <optional>

#include "runtime/CommandLine.hpp"
#include "runtime/RuntimeConfig.hpp"
#include "runtime/SimulationControl.hpp"

namespace tideway::platform::ui {
class ViewController;
}

namespace tideway::runtime {

class Backends;
class FolderWatch;
class PageReload;
class Runtime;
class RuntimeBridge;
namespace transport {
class Transport;
}

// The front door: what Tideway does with its command line. A command that does its job and ends (help,
// version, create, bundle, install-desktop) ends the launch; so does a hand-over to the window program.
// The others open a session, step by step: load the configuration → set up the platform (clock,
// container, bundle) → make the transport and the host bridge → make the runtime → install the backends
// → add the plugins → start (→ under `tideway dev`, watch the application's folder). A new command is a
// case in one of the two switches of Launch.cpp; a new step is a function called from openSession. Main
// thread.
class Launch {
 public:
  // Runs the launch for the host view controller `host`. Nothing when the launch ended (the application
  // then terminates with its status, 2 for a launch that failed); else the session, which lasts until
  // the application terminates.
  static std::unique_ptr<Launch> begin(std::weak_ptr<platform::ui::ViewController> host);

  // Ends the session: the transport first, then the plugins, then the backends.
  ~Launch();
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;

 private:
  Launch(CommandLine commandLine, std::weak_ptr<platform::ui::ViewController> host);

  bool openSession();
  bool loadConfiguration();
  bool setUpPlatform();
  bool makeTransport();
  bool makeStdio();
  bool makeDevServer();
  bool openWindow();
  void makeRuntime();
  bool installBackends();
  void addPlugins();
  void start();
  void watchForChanges();

  void makeBridge(std::string webOrigin, std::string webFolder);

  CommandLine commandLine_;
  std::weak_ptr<platform::ui::ViewController> host_;
  RuntimeConfig config_;
  std::unique_ptr<RuntimeBridge> bridge_;
  std::unique_ptr<transport::Transport> transport_;
  SimulationControl simulation_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Backends> backends_;
  std::vector<std::string> pluginNames_;  // JS names, in the order they were added
  std::unique_ptr<PageReload> reload_;    // tideway dev; the watch that reports to it goes first
  std::unique_ptr<FolderWatch> watch_;
};

}  // namespace tideway::runtime
