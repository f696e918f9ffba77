// The application's main interface: the host's view controller is the root of the main window, as the
// bundle's configuration would name it on a phone.
#include "platform/ui/ApplicationMain.hpp"
#include "runtime/HostViewController.hpp"

namespace {
const bool registered = [] {
  tideway::runtime::HostViewController::registerAsMainInterface();
  return true;
}();
}  // namespace
