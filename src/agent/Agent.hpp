#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "agent/ServedApplication.hpp"

namespace tideway::platform::usernotifications::embedded {
class FolderWatch;
}

namespace tideway::agent {

// `tideway agent`: delivers the scheduled notifications of applications while they are closed, one
// ServedApplication each. It serves one given application, or every application registered in
// $XDG_CONFIG_HOME/tideway/apps/ (by `tideway install-desktop`), following that folder as applications
// are registered and removed. Made and used on one thread.
class Agent {
 public:
  struct Options {
    std::optional<ServedApplicationInfo> application;  // none: the registered ones
    std::string registrationFolder;
    ServedApplication::Report report;
  };

  // Nothing, and why in `error`, when the session bus cannot be reached.
  static std::unique_ptr<Agent> make(Options options, std::shared_ptr<ApplicationLauncher> launcher, std::string& error);
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  void start();
  // Every store is stored and let go.
  void stop();

 private:
  Agent(Options options, std::shared_ptr<platform::dbus::Connection> bus, std::shared_ptr<ApplicationLauncher> launcher);
  void readRegistrations();
  void serve(const ServedApplicationInfo& info);

  Options options_;
  std::shared_ptr<platform::dbus::Connection> bus_;
  std::shared_ptr<ApplicationLauncher> launcher_;
  std::shared_ptr<platform::dispatch::DispatchQueue> queue_;
  std::unique_ptr<platform::usernotifications::embedded::FolderWatch> registrations_;
  std::map<std::string, std::shared_ptr<ServedApplication>> served_;  // by registration file (or app id); queue
};

// What the agent knows of the application a configuration file describes (its container overridden by
// `containerPath` when given); nothing, and why in `error`, when the file cannot be read.
std::optional<ServedApplicationInfo> applicationFromConfiguration(const std::optional<std::string>& configPath,
                                                                  const std::optional<std::string>& containerPath,
                                                                  std::string& error);

}  // namespace tideway::agent
