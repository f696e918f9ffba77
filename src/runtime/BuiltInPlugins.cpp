#include "runtime/PluginRegistry.hpp"

namespace tideway::runtime {

void registerBuiltInPlugins() {
  static const bool registered = [] {
    // Each plugin of Tideway registers here under its class name.
    return true;
  }();
  (void)registered;
}

}  // namespace tideway::runtime
