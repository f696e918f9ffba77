/*
 * Supplies the parts of a peripheral that need no radio: state names, the write limit and a log
 * description, built from the virtual getters so that it works for each backend.
 */
#include "platform/bluetooth/Peripheral.hpp"

#include <algorithm>

namespace tideway::platform::bluetooth {

const char* peripheralStateName(PeripheralState state) {
  switch (state) {
    case PeripheralState::disconnected: return "disconnected";
    case PeripheralState::connecting: return "connecting";
    case PeripheralState::connected: return "connected";
    case PeripheralState::disconnecting: return "disconnecting";
  }
  return "disconnected";
}

std::size_t maximumWriteLength(WriteType type, int mtu) {
  if (type == WriteType::withResponse) return 512;
  // An MTU below 23, such as 0, counts as 23, so the result is at least 20; an MTU of 185 gives
  // 182.
  return static_cast<std::size_t>(std::max(mtu, kDefaultMtu) - 3);
}

std::string Peripheral::description() const {
  const auto peripheralName = name();
  return "<Peripheral " + identifier().uuidString() + " name = " +
         (peripheralName ? "\"" + *peripheralName + "\"" : std::string("(none)")) +
         ", state = " + peripheralStateName(state()) + ">";
}

}  // namespace tideway::platform::bluetooth
