/*
 * Announces the application's badge count as a D-Bus signal: the sending path is a hash of the
 * desktop entry's name, while the URI inside the signal carries that name readably.
 */
#include "platform/usernotifications/desktop/LauncherEntry.hpp"

#include "platform/dbus/Connection.hpp"

namespace tideway::platform::usernotifications::desktop {

std::string launcherEntryPath(const std::string& desktopEntry) {
  // FNV-1a of the entry's name: the same path in every process of the application.
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : desktopEntry) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // Digits are valid in an object path, whereas the dots of a name such as "org.example.App" are
  // not.
  return "/com/canonical/unity/launcherentry/" + std::to_string(hash);
}

void emitLauncherEntryUpdate(dbus::Connection& bus, const std::string& desktopEntry, std::int64_t count) {
  const std::string uri = "application://" + desktopEntry + ".desktop";
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
  // A count of 0 is still sent, to take an earlier badge away.
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  bus.emitSignal(launcherEntryPath(desktopEntry), kLauncherEntryInterface, "Update",
                 g_variant_new("(sa{sv})", uri.c_str(), &properties));
}

}  // namespace tideway::platform::usernotifications::desktop
