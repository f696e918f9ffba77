// The test host: the real runtime, with the Probe plugin registered beside Tideway's own.
#include "platform/ui/ApplicationMain.hpp"
#include "runtime/PluginRegistry.hpp"
#include "support/ProbePlugin.hpp"

int main(int argc, char* argv[]) {
  tideway::runtime::registerBuiltInPlugins();
  tideway::testing::ProbePlugin::registerClass();
  tideway::platform::ui::ApplicationMain(argc, argv, std::nullopt, "AppDelegate");
  return 0;
}
