// Placeholder bodies for the scanning methods until scanning is built; this file is replaced wholesale
// by the scanning work.
#include "bluetooth/BluetoothLe.hpp"

namespace tideway::bluetooth {

void BluetoothLe::requestDevice(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  call.reject("requestDevice is not available yet.");
}

void BluetoothLe::requestLEScan(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  call.reject("requestLEScan is not available yet.");
}

void BluetoothLe::stopLEScan(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  call.reject("stopLEScan is not available yet.");
}

}  // namespace tideway::bluetooth
