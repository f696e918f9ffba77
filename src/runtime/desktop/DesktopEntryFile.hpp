#pragma once

#include <optional>
#include <string>

#include "runtime/Desktop.hpp"

namespace tideway::runtime::desktop {

// The desktop entry file (freedesktop.org Desktop Entry) for an application: it starts
// `tideway run APP_DIR %u` and declares the application's URL schemes as x-scheme-handler types.
// Nothing, and why in `error`, for an id, a scheme or a path an entry cannot hold.
std::optional<std::string> desktopEntryText(const DesktopEntry& entry, std::string& error);

// One argument of an entry's Exec key, quoted so that the desktop passes it on unchanged.
std::string execArgument(const std::string& argument);

// Writes <id>.desktop into the user's applications folder and makes the application the handler of its
// schemes. Returns the file's path.
std::optional<std::string> installDesktopEntry(const DesktopEntry& entry, std::string& error);

// The XDG autostart entry (tideway-agent.desktop) that starts `executable agent` when the person logs in.
std::optional<std::string> agentAutostartText(const std::string& executable, std::string& error);
// Writes it into $XDG_CONFIG_HOME/autostart/; returns the file's path.
std::optional<std::string> installAgentAutostartEntry(const std::string& executable, std::string& error);

}  // namespace tideway::runtime::desktop
