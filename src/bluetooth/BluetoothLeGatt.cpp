// The connection and GATT methods.
#include "bluetooth/BluetoothLe.hpp"
#include "bluetooth/BluetoothLog.hpp"
#include "bluetooth/Conversion.hpp"
#include "bluetooth/Device.hpp"
#include "platform/foundation/ASCIICase.hpp"

namespace tideway::bluetooth {

namespace bt = platform::bluetooth;
using json::JsonArray;
using json::JsonObject;

namespace {

// "timeout" arrives in milliseconds; any number is used as it is, so 0 or less runs out at once.
double timeoutSeconds(const host::PluginCall& call, double defaultSeconds) {
  // For example, 2500 becomes 2.5 seconds. Only a missing number takes the default, which is 10
  // seconds for connect() and 5 for the other methods here.
  const auto milliseconds = call.getDouble("timeout");
  return milliseconds ? *milliseconds / 1000.0 : defaultSeconds;
}

}  // namespace

// Two callbacks share this one call. The device's callback resolves it, while the manager's
// success only logs, because service discovery is still to come. Either of them can reject it.
void BluetoothLe::connect(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  // The device need not be connected yet, so only its presence in the registry is checked.
  auto device = getDevice(call, false);
  if (!device) return;
  const double timeout = timeoutSeconds(call, 10);
  const bool skipDescriptorDiscovery = call.getBool("skipDescriptorDiscovery", false);
  // Both references are weak because the callbacks below are handed to the device and to the
  // manager; a strong one could make an object keep itself alive through its own callback.
  const std::weak_ptr<BluetoothLe> weakSelf = self();
  const std::weak_ptr<Device> weakDevice = device;

  // Set before the manager starts connecting, so the callback and its timeout are in place when
  // the connection comes up.
  device->setOnConnected(timeout, skipDescriptorDiscovery, [weakSelf, weakDevice, call](bool success,
                                                                                      const std::string& message) {
    if (success) {
      call.resolve();
      return;
    }
    // A newer "connect" took over: its attempt goes on.
    if (message != kRequestReplacedMessage) {
      // On a real failure, such as running out of time, the manager's attempt is cancelled too, or
      // it could still connect after the web application was told it failed. The manager is looked
      // up at this moment because "initialize" may have replaced it.
      auto plugin = weakSelf.lock();
      auto device = weakDevice.lock();
      if (plugin && device && plugin->deviceManager_) plugin->deviceManager_->cancelConnect(device);
    }
    call.reject(message);
  });
  // The event name carries the device id, so listeners subscribe per device. The id is copied into
  // the callback, which then does not need the Device. Both arguments are ignored: any
  // disconnection sends the event.
  deviceManager_->setOnDisconnected(device, [weakSelf, id = device->getId()](bool, const std::string&) {
    if (auto plugin = weakSelf.lock()) plugin->notifyListeners("disconnected|" + id);
  });
  deviceManager_->connect(device, timeout, [weakDevice, call](bool success, const std::string& message) {
    if (success) {
      log({"Connected to peripheral. Waiting for service discovery."});
      return;
    }
    // The connection has failed, so the device's timeout must not fire later for a call already
    // rejected. After a replacement the timeout is left running, as it may belong to the newer
    // attempt.
    if (message != kRequestReplacedMessage) {
      if (auto device = weakDevice.lock()) device->cancelConnectTimeout();
    }
    call.reject(message);
  });
}

void BluetoothLe::disconnect(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  // A device that is not connected is accepted here, so an attempt that is still under way can be
  // ended too.
  auto device = getDevice(call, false);
  if (!device) return;
  deviceManager_->disconnect(device, timeoutSeconds(call, 5), plainCallback(call));
}

JsonObject BluetoothLe::getProperties(const bt::Characteristic& characteristic) {
  namespace P = bt::CharacteristicProperty;
  // The properties are a bit mask and each flag is tested alone, so several can be true at once. A
  // characteristic with just read and notify gives true for those two and false for the other
  // eight.
  const std::uint32_t bits = characteristic.properties();
  return JsonObject{
      {"broadcast", (bits & P::broadcast) != 0},
      {"read", (bits & P::read) != 0},
      {"writeWithoutResponse", (bits & P::writeWithoutResponse) != 0},
      {"write", (bits & P::write) != 0},
      {"notify", (bits & P::notify) != 0},
      {"indicate", (bits & P::indicate) != 0},
      {"authenticatedSignedWrites", (bits & P::authenticatedSignedWrites) != 0},
      {"extendedProperties", (bits & P::extendedProperties) != 0},
      {"notifyEncryptionRequired", (bits & P::notifyEncryptionRequired) != 0},
      {"indicateEncryptionRequired", (bits & P::indicateEncryptionRequired) != 0},
  };
}

// Reports what the device holds already and starts no discovery; discoverServices() is the call
// that refreshes it.
void BluetoothLe::getServices(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  auto device = getDevice(call, true);
  if (!device) return;
  JsonArray services;
  for (const auto& service : device->getServices()) {
    JsonArray characteristics;
    // Characteristics that are not known yet become an empty array, not an error. value_or returns
    // a vector of its own, which the loop keeps alive while it runs.
    for (const auto& characteristic : service->characteristics().value_or(std::vector<std::shared_ptr<bt::Characteristic>>{})) {
      JsonArray descriptors;
      // Descriptors that are not known are likewise listed as an empty array, so "descriptors" is
      // present for every characteristic.
      for (const auto& descriptor : characteristic->descriptors().value_or(std::vector<std::shared_ptr<bt::Descriptor>>{})) {
        descriptors.emplace_back(JsonObject{{"uuid", cbuuidToString(descriptor->uuid())}});
      }
      // The descriptor array is moved, not copied; it is declared inside the loop, so the next
      // characteristic starts with a fresh one.
      characteristics.emplace_back(JsonObject{{"uuid", cbuuidToString(characteristic->uuid())},
                                              {"properties", getProperties(*characteristic)},
                                              {"descriptors", std::move(descriptors)}});
    }
    services.emplace_back(
        JsonObject{{"uuid", cbuuidToString(service->uuid())}, {"characteristics", std::move(characteristics)}});
  }
  call.resolve(JsonObject{{"services", std::move(services)}});
}

void BluetoothLe::discoverServices(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  auto device = getDevice(call, true);
  if (!device) return;
  device->discoverServices(timeoutSeconds(call, 5), plainCallback(call));
}

void BluetoothLe::getMtu(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  auto device = getDevice(call, true);
  if (!device) return;
  call.resolve(JsonObject{{"value", device->getMtu()}});
}

void BluetoothLe::readRssi(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  auto device = getDevice(call, true);
  if (!device) return;
  device->readRssi(timeoutSeconds(call, 5), valueCallback(call));
}

void BluetoothLe::read(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  // The checks go from general to specific and stop at the first failure. A read that names an
  // unknown device and also lacks its service is told only that the device was not found.
  auto device = getDevice(call, true);
  if (!device) return;
  auto uuids = getCharacteristic(call);
  if (!uuids) return;
  device->read(uuids->first, uuids->second, timeoutSeconds(call, 5), valueCallback(call));
}

namespace {

// The part both write methods share; they differ only in the write type. The caller has already
// checked the manager and the connection.
void writeWith(BluetoothLe& plugin, const host::PluginCall& call, const std::shared_ptr<Device>& device,
               bt::WriteType writeType) {
  auto uuids = plugin.getCharacteristic(call);
  if (!uuids) return;
  const auto value = call.getString("value");
  // Only a missing value is refused; empty text counts as given and is passed on to the device.
  if (!value) {
    call.reject("value must be provided");
    return;
  }
  device->write(uuids->first, uuids->second, *value, writeType, timeoutSeconds(call, 5), plainCallback(call));
}

}  // namespace

void BluetoothLe::write(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  auto device = getDevice(call, true);
  if (!device) return;
  writeWith(*this, call, device, bt::WriteType::withResponse);
}

void BluetoothLe::writeWithoutResponse(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  auto device = getDevice(call, true);
  if (!device) return;
  // Even without a response from the peripheral, the write gets a timeout and a callback, so the
  // call is answered the same way as for write().
  writeWith(*this, call, device, bt::WriteType::withoutResponse);
}

void BluetoothLe::readDescriptor(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  auto device = getDevice(call, true);
  if (!device) return;
  auto uuids = getDescriptor(call);
  if (!uuids) return;
  // These names refer into uuids, which therefore has to live until the device call below is made.
  const auto& [service, characteristic, descriptor] = *uuids;
  device->readDescriptor(service, characteristic, descriptor, timeoutSeconds(call, 5), valueCallback(call));
}

void BluetoothLe::writeDescriptor(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  auto device = getDevice(call, true);
  if (!device) return;
  auto uuids = getDescriptor(call);
  if (!uuids) return;
  const auto value = call.getString("value");
  // Checked after the UUIDs, so a call with a bad descriptor and no value hears about the
  // descriptor first.
  if (!value) {
    call.reject("value must be provided");
    return;
  }
  const auto& [service, characteristic, descriptor] = *uuids;
  device->writeDescriptor(service, characteristic, descriptor, *value, timeoutSeconds(call, 5), plainCallback(call));
}

// Each characteristic gets its own event name. With the options 180D and 2A37 it ends in
// "|180d|2a37", so listeners must use the same short, lower-case form and not the longer UUIDs
// that getServices() lists.
void BluetoothLe::startNotifications(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  auto device = getDevice(call, true);
  if (!device) return;
  auto uuids = getCharacteristic(call);
  if (!uuids) return;
  // The event name keeps the options' own UUID text (lower-cased), not the 128-bit form.
  const std::string eventName = "notification|" + device->getId() + "|" +
                                platform::foundation::asciiLowercased(uuids->first.uuidString()) + "|" +
                                platform::foundation::asciiLowercased(uuids->second.uuidString());
  // Runs for each value that arrives, long after this call was answered, so it holds the plugin
  // weakly and takes the event name by copy. The flag is ignored; only the value is passed on.
  ResultCallback receiver = [weakSelf = std::weak_ptr<BluetoothLe>(self()), eventName](bool, const std::string& value) {
    if (auto plugin = weakSelf.lock()) plugin->notifyListenersOfValue(eventName, JsonObject{{"value", value}});
  };
  // Two callbacks with different lives: the receiver serves the values to come, while the last one
  // answers this call once, with the outcome of switching notifications on.
  device->setNotifications(uuids->first, uuids->second, true, std::move(receiver), timeoutSeconds(call, 5),
                           plainCallback(call));
}

void BluetoothLe::stopNotifications(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  auto device = getDevice(call, true);
  if (!device) return;
  auto uuids = getCharacteristic(call);
  if (!uuids) return;
  // Switching off needs no receiver, hence nullopt; the callback only reports whether it worked.
  device->setNotifications(uuids->first, uuids->second, false, std::nullopt, timeoutSeconds(call, 5),
                           plainCallback(call));
}

}  // namespace tideway::bluetooth
