/*
 * Fills the shared plugin registry with the plugins that come with the runtime, pairing each class
 * name with a function that makes a new instance.
 */
#include "runtime/PluginRegistry.hpp"

#include "appstate/AppPlugin.hpp"
#include "bluetooth/BluetoothLe.hpp"
#include "notifications/LocalNotificationsPlugin.hpp"
#include "filesystem/FilesystemPlugin.hpp"

namespace tideway::runtime {

// May be called repeatedly: the initialiser of the static runs once, even with several threads
// calling, and later calls find it done.
void registerBuiltInPlugins() {
  static const bool registered = [] {
    // Each plugin of Tideway registers here under its class name.
    auto& registry = PluginRegistry::shared();
    registry.registerClass("AppPlugin", [] { return std::make_shared<appstate::AppPlugin>(); });
    registry.registerClass("BluetoothLe", [] { return std::make_shared<bluetooth::BluetoothLe>(); });
    registry.registerClass("LocalNotificationsPlugin",
                           [] { return std::make_shared<notifications::LocalNotificationsPlugin>(); });
    registry.registerClass("FilesystemPlugin", [] { return std::make_shared<filesystem::FilesystemPlugin>(); });
    return true;
  }();
  (void)registered;
}

}  // namespace tideway::runtime
