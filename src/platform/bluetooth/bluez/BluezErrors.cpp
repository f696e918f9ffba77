/*
 * Maps D-Bus error answers to the platform's Bluetooth errors. errorFor is a chain in which the
 * first match wins: specific error names come first, then fallbacks that depend on the request.
 */
#include "platform/bluetooth/bluez/BluezErrors.hpp"

#include <string_view>

namespace tideway::platform::bluetooth::bluez {

namespace {

// Compares the whole name, so "Failed" does not match "AuthenticationFailed".
bool named(const dbus::Error& error, std::string_view suffix) {
  return error.name == std::string("org.bluez.Error.") + std::string(suffix);
}

}  // namespace

bool isAccessDenied(const dbus::Error& error) {
  return error.name == "org.freedesktop.DBus.Error.AccessDenied" || named(error, "NotAuthorized") ||
         error.name == "org.freedesktop.DBus.Error.AuthFailed";
}

BluetoothError errorFor(const dbus::Error& error, Request request) {
  using Code = BluetoothErrorCode;
  // Only reads and writes have their own "not permitted" code; the other requests report an
  // unsupported operation.
  if (named(error, "NotPermitted")) {
    if (request == Request::read) return BluetoothError(Code::readNotPermitted);
    if (request == Request::write) return BluetoothError(Code::writeNotPermitted);
    return BluetoothError(Code::operationNotSupported);
  }
  if (named(error, "NotSupported")) return BluetoothError(Code::operationNotSupported);
  if (named(error, "InvalidValueLength")) return BluetoothError(Code::invalidParameters);
  if (named(error, "InvalidOffset")) return BluetoothError(Code::invalidParameters);
  // An unknown object means the path is no longer on the bus, which is treated like a missing
  // link, even for a connect.
  if (named(error, "NotConnected") || error.name == "org.freedesktop.DBus.Error.UnknownObject") {
    return BluetoothError(Code::peripheralDisconnected);
  }
  // Must stay ahead of the message test below, so that a connect refused with "Not connected"
  // reads as a failed connection.
  if (request == Request::connect) return BluetoothError(Code::connectionFailed);
  if (named(error, "Failed") && error.message == "Not connected") return BluetoothError(Code::peripheralDisconnected);
  if (request == Request::disconnect) return BluetoothError(Code::unknown);
  // Failed (an ATT error from the peripheral), NotAuthorized (pairing or encryption needed), a time-out.
  return BluetoothError(Code::attributeError);
}

}  // namespace tideway::platform::bluetooth::bluez
