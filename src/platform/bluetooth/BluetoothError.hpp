#pragma once

#include <string>

namespace tideway::platform::bluetooth {

enum class BluetoothErrorCode {
  unknown,
  invalidParameters,
  notPoweredOn,
  connectionFailed,
  linkLost,
  peripheralDisconnected,
  operationNotSupported,
  readNotPermitted,
  writeNotPermitted,
  attributeError,  // the peripheral answered an attribute request with an error
};

// An error the radio reports with an event: a code a program can match and the text a person reads.
class BluetoothError {
 public:
  explicit BluetoothError(BluetoothErrorCode code);  // with the code's standard text
  BluetoothError(BluetoothErrorCode code, std::string description);

  BluetoothErrorCode code() const { return code_; }
  const std::string& localizedDescription() const { return description_; }

 private:
  BluetoothErrorCode code_;
  std::string description_;
};

const char* standardDescription(BluetoothErrorCode code);

}  // namespace tideway::platform::bluetooth
