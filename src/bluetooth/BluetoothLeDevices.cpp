// The device registry and the lookups that fill it without scanning.
#include "bluetooth/BluetoothLe.hpp"
#include "bluetooth/Device.hpp"

namespace tideway::bluetooth {

using json::JsonArray;
using json::JsonObject;

namespace {

JsonObject devicesResult(BluetoothLe& plugin, const std::vector<std::shared_ptr<platform::bluetooth::Peripheral>>& found) {
  JsonArray devices;
  // Going through getOrCreateDevice registers each peripheral, which is what lets a later call
  // find it by its deviceId.
  for (const auto& peripheral : found) devices.emplace_back(BluetoothLe::getBleDevice(*plugin.getOrCreateDevice(peripheral)));
  return JsonObject{{"devices", std::move(devices)}};
}

}  // namespace

// Finds a device that was handed out earlier; a null result means the call has been rejected. It
// does not ask the system, so an id the registry has not seen fails even if the peripheral is
// nearby.
std::shared_ptr<Device> BluetoothLe::getDevice(const PluginCall& call, bool checkConnection) {
  const auto deviceId = call.getString("deviceId");
  if (!deviceId) {
    call.reject("deviceId required.");
    return nullptr;
  }
  const auto found = deviceMap_.find(*deviceId);
  if (found == deviceMap_.end()) {
    call.reject("Device not found. Call 'requestDevice', 'requestLEScan' or 'getDevices' first.");
    return nullptr;
  }
  // connect() and disconnect() pass false, since they must work on a device that is not connected.
  if (checkConnection && !found->second->isConnected()) {
    call.reject("Not connected to device.");
    return nullptr;
  }
  return found->second;
}

std::shared_ptr<Device> BluetoothLe::getOrCreateDevice(const std::shared_ptr<platform::bluetooth::Peripheral>& peripheral) {
  const std::string key = deviceIdOf(*peripheral);
  if (const auto found = deviceMap_.find(key); found != deviceMap_.end()) {
    // The known Device is kept and only its peripheral is replaced, so pointers to it held
    // elsewhere, such as those in connect()'s callbacks, still refer to the registered object.
    found->second->updatePeripheral(peripheral);
    return found->second;
  }
  auto device = Device::make(peripheral);
  deviceMap_.emplace(key, device);
  return device;
}

JsonObject BluetoothLe::getBleDevice(const Device& device) {
  JsonObject bleDevice{{"deviceId", device.getId()}};
  // A device without a name has no "name" key at all, so the web application can tell that from an
  // empty name.
  if (auto name = device.getName()) bleDevice.set("name", *name);
  return bleDevice;
}

void BluetoothLe::getDevices(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  const auto deviceIds = call.getStringArray("deviceIds");
  if (!deviceIds) {
    call.reject("deviceIds must be provided");
    return;
  }
  std::vector<UUID> identifiers;
  for (const auto& text : *deviceIds) {
    // Text that is not an identifier is skipped without an error: of two entries with one
    // malformed, only the good one is looked up.
    if (auto identifier = UUID::fromIdentifierString(text)) identifiers.push_back(*identifier);
  }
  call.resolve(devicesResult(*this, deviceManager_->getDevices(identifiers)));
}

void BluetoothLe::getConnectedDevices(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  const auto services = call.getStringArray("services");
  if (!services) {
    call.reject("services must be provided");
    return;
  }
  std::vector<UUID> serviceUUIDs;
  for (const auto& text : *services) {
    // Skips bad entries as getDevices() does, whereas getServiceUUIDs() rejects the call for them.
    if (auto uuid = UUID::fromString(text)) serviceUUIDs.push_back(*uuid);
  }
  call.resolve(devicesResult(*this, deviceManager_->getConnectedDevices(serviceUUIDs)));
}

}  // namespace tideway::bluetooth
