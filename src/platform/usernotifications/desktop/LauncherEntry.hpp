#pragma once

#include <cstdint>
#include <string>

namespace tideway::platform::dbus {
class Connection;
}

namespace tideway::platform::usernotifications::desktop {

inline constexpr const char* kLauncherEntryInterface = "com.canonical.Unity.LauncherEntry";

// The object path the application's launcher entry signals come from: one per desktop entry.
std::string launcherEntryPath(const std::string& desktopEntry);

// Tells docks and task bars the application's badge: com.canonical.Unity.LauncherEntry's Update for
// "application://<desktopEntry>.desktop", with the count, shown while it is above 0.
void emitLauncherEntryUpdate(dbus::Connection& bus, const std::string& desktopEntry, std::int64_t count);

}  // namespace tideway::platform::usernotifications::desktop
