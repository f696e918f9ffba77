#pragma once

#include <optional>
#include <string>

#include "runtime/Desktop.hpp"

namespace tideway::runtime::desktop {

// Writes <id>.desktop (DesktopEntryText) into the user's applications folder, copies the application's
// icon into the user's hicolor icon theme, and makes the application the handler of its schemes.
// Returns the entry's path.
std::optional<std::string> installDesktopEntry(const DesktopEntry& entry, std::string& error);

// Writes the agent's autostart entry (agentAutostartText) into $XDG_CONFIG_HOME/autostart/; returns the
// file's path.
std::optional<std::string> installAgentAutostartEntry(const std::string& executable, std::string& error);

}  // namespace tideway::runtime::desktop
