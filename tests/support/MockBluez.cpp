/*
 * Starts the BlueZ mock only when the private bus came up and the caller wants BlueZ.
 */
#include "support/MockBluez.hpp"

namespace tideway::testing {

std::string MockBluez::gattTemplate() { return std::string(TIDEWAY_SOURCE_DIR) + "/tests/support/bluez_gatt.py"; }

MockBluez::MockBluez(Start start) {
  if (bus_.failure().empty() && start == Start::withBlueZ) bus_.startMock("bluez5", "org.bluez");
}

}  // namespace tideway::testing
