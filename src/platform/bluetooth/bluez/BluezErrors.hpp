#pragma once

#include "platform/bluetooth/BluetoothError.hpp"
#include "platform/dbus/Connection.hpp"

namespace tideway::platform::bluetooth::bluez {

// What a request was doing when BlueZ refused it: the same refusal reads differently for each.
enum class Request { connect, disconnect, read, write, notify };

// The readable error for a BlueZ error answer ("org.bluez.Error.NotPermitted" to a read →
// "Reading is not permitted."), with the texts the simulated radio uses.
BluetoothError errorFor(const dbus::Error& error, Request request);

// The answer says this process may not use Bluetooth (D-Bus policy or polkit).
bool isAccessDenied(const dbus::Error& error);

}  // namespace tideway::platform::bluetooth::bluez
