#include "platform/bluetooth/Peripheral.hpp"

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

std::string Peripheral::description() const {
  const auto peripheralName = name();
  return "<Peripheral " + identifier().uuidString() + " name = " +
         (peripheralName ? "\"" + *peripheralName + "\"" : std::string("(none)")) +
         ", state = " + peripheralStateName(state()) + ">";
}

}  // namespace tideway::platform::bluetooth
