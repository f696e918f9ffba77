/*
 * Builds Bluetooth errors that carry either the standard text of their code or a description
 * supplied by the caller.
 */
#include "platform/bluetooth/BluetoothError.hpp"

namespace tideway::platform::bluetooth {

BluetoothError::BluetoothError(BluetoothErrorCode code) : code_(code), description_(standardDescription(code)) {}

BluetoothError::BluetoothError(BluetoothErrorCode code, std::string description)
    : code_(code), description_(std::move(description)) {}

// The texts are string literals, so the returned pointer stays valid for the whole run and must
// not be freed.
const char* standardDescription(BluetoothErrorCode code) {
  // Having no default lets compilers warn when a new code is added without a text.
  switch (code) {
    case BluetoothErrorCode::unknown: return "Unknown error.";
    case BluetoothErrorCode::invalidParameters: return "The specified parameters are invalid.";
    case BluetoothErrorCode::notPoweredOn: return "Bluetooth is not powered on.";
    case BluetoothErrorCode::connectionFailed: return "The connection failed.";
    case BluetoothErrorCode::linkLost: return "The link to the peripheral was lost.";
    case BluetoothErrorCode::peripheralDisconnected: return "The peripheral disconnected.";
    case BluetoothErrorCode::operationNotSupported: return "The operation is not supported.";
    case BluetoothErrorCode::readNotPermitted: return "Reading is not permitted.";
    case BluetoothErrorCode::writeNotPermitted: return "Writing is not permitted.";
    case BluetoothErrorCode::attributeError: return "The peripheral reported an error.";
  }
  // Reached only by a value that matches no enumerator, such as one cast from an integer.
  return "Unknown error.";
}

}  // namespace tideway::platform::bluetooth
