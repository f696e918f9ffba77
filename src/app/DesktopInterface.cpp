// The desktop: `tideway run APP_DIR` runs in the desktop's event loop, in a window with a web view.
// Only the real executable has it; the rest of the runtime builds and runs without a display.
#include "platform/ui/ApplicationMain.hpp"
#include "runtime/Desktop.hpp"
#include "runtime/desktop/WebKitDesktop.hpp"

namespace {
const bool registered = [] {
  tideway::platform::ui::ClassRegistry::registerEventLoop(tideway::runtime::desktop::makeDesktopEventLoop);
  tideway::runtime::Desktop::install(std::make_unique<tideway::runtime::desktop::WebKitDesktop>());
  return true;
}();
}  // namespace
