#pragma once

#include <optional>
#include <string>

#include "runtime/Desktop.hpp"

namespace tideway::runtime {

// The desktop entry file (freedesktop.org Desktop Entry) for an application: it starts
// `tideway run APP_DIR %u`, shows the application's name, comment, categories and icon (the icon theme's
// <appId>, when it has an icon file), and declares its URL schemes as x-scheme-handler types.
// Nothing, and why in `error`, for an id, a scheme, a category or a path an entry cannot hold.
std::optional<std::string> desktopEntryText(const DesktopEntry& entry, std::string& error);

// One argument of an entry's Exec key, quoted so that the desktop passes it on unchanged.
std::string execArgument(const std::string& argument);

// Exec's command for `program` and its arguments (each quoted; field codes such as %u go after it);
// nothing for a program path the desktop cannot start (a percent sign, a control character).
std::optional<std::string> execLine(const std::string& program, const std::vector<std::string>& arguments,
                                    std::string& error);

// The XDG autostart entry (tideway-agent.desktop) that starts `executable agent` when the person logs in.
std::optional<std::string> agentAutostartText(const std::string& executable, std::string& error);

}  // namespace tideway::runtime
