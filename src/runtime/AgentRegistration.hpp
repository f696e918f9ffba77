#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tideway::runtime {

// An application the delivery agent serves, as `tideway install-desktop` registers it: one small JSON
// file per application in $XDG_CONFIG_HOME/tideway/apps/ ({"appId", "appDirectory", "config",
// "container"}).
struct AgentRegistration {
  std::string appId;
  std::string appDirectory;
  std::optional<std::string> configPath;
  std::string containerPath;
};

// $XDG_CONFIG_HOME/tideway/apps (~/.config/tideway/apps).
std::string registrationFolder();
// Writes <appId>.json there; the file's path, or nothing and why in `error`.
std::optional<std::string> writeRegistration(const AgentRegistration& registration, std::string& error);
std::optional<AgentRegistration> readRegistration(const std::string& path, std::string& error);
// The registration files in the folder, by name.
std::vector<std::string> registrationFiles(const std::string& folder);

}  // namespace tideway::runtime
