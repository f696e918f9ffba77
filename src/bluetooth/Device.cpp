/*
 * Turns the peripheral's event-driven interface into requests that are each answered through a
 * callback. A request stores its callback in callbackMap_ under a text key, asks the peripheral to
 * act and arms a timer; the matching did... event rebuilds the same key and resolves or rejects
 * it. Connecting is the longest path: services, then characteristics, then descriptors unless
 * skipped, tracked by four counters that decide when discovery is complete. Notification receivers
 * share callbackMap_ but stay there to hear further values. Keys built from arguments and keys
 * built from events must therefore keep one format.
 */
#include "bluetooth/Device.hpp"

#include "bluetooth/BluetoothLog.hpp"
#include "bluetooth/Conversion.hpp"
#include "bluetooth/DeviceManager.hpp"
#include "platform/foundation/ASCIICase.hpp"

namespace tideway::bluetooth {

namespace bt = platform::bluetooth;

namespace {

// Builds the key on the request side, as in "read|<service>|<characteristic>". getKey builds the
// same layout from an event's characteristic, so a change to one needs the same change in the
// other.
std::string pairKey(const std::string& prefix, const bt::UUID& service, const bt::UUID& characteristic) {
  return prefix + "|" + keyText(service) + "|" + keyText(characteristic);
}

}  // namespace

// Widening comes first, so the short form "180D" and its full form both give
// "0000180D-0000-1000-8000-00805F9B34FB" and lead to the same pending request.
std::string keyText(const bt::UUID& uuid) { return platform::foundation::asciiUppercased(cbuuidToString(uuid)); }

// The delegate is set here and not in the constructor because a shared_ptr to the device has to
// exist first. The private constructor makes this the way to get a device that receives events.
std::shared_ptr<Device> Device::make(std::shared_ptr<Peripheral> peripheral) {
  std::shared_ptr<Device> device(new Device(std::move(peripheral)));
  device->peripheral_->setDelegate(device);
  return device;
}

std::optional<std::string> Device::getName() const { return peripheral_->name(); }

std::string Device::getId() const { return deviceIdOf(*peripheral_); }

// Reflects the link alone, so it can be true while discovery is still running and "connect" is
// still unanswered.
bool Device::isConnected() const { return peripheral_->state() == bt::PeripheralState::connected; }

void Device::updatePeripheral(std::shared_ptr<Peripheral> newPeripheral) {
  // Requests and receivers in the maps belong to one remote peripheral, so an object with another
  // identifier is refused and the current one kept.
  if (newPeripheral->identifier() != peripheral_->identifier()) {
    log({"Warning: Attempted to update peripheral with different UUID"});
    return;
  }
  peripheral_ = std::move(newPeripheral);
  // The replacement object has to be told about its delegate, or its events would not reach this
  // device.
  peripheral_->setDelegate(weak_from_this());
}

// --- Connection and discovery ---------------------------------------------------------------------------

void Device::setOnConnected(double connectionTimeout, bool skip, ResultCallback callback) {
  // Kept for didDiscoverCharacteristicsFor, which runs much later. The timer started below covers
  // the link and the discovery after it, since "connect" is resolved when discovery completes.
  skipDescriptorDiscovery_ = skip;
  registerRequest(callbackMap_, timeoutMap_, "connect", std::move(callback));
  setTimeout("connect", "Connection timeout", connectionTimeout);
}

void Device::didDiscoverServices(Peripheral&, const ErrorOption& error) {
  const auto services = peripheral_->services();
  // The log shows -1 when there is no service list at all, as distinct from 0 for an empty one.
  log({"didDiscoverServices", std::to_string(services ? static_cast<long long>(services->size()) : -1)});
  if (error) {
    log({"Error", error->localizedDescription()});
    // The discovery may have been started by a connection or by discoverServices, and the event
    // does not say which, so both keys are rejected.
    reject("connect", "Service discovery failed: " + error->localizedDescription());
    reject("discoverServices", "Service discovery failed: " + error->localizedDescription());
    return;
  }
  // All four counters restart before any characteristic discovery is requested. Totals left from
  // an earlier round would otherwise make the completion test pass too soon.
  servicesCount_ = services ? static_cast<std::int64_t>(services->size()) : 0;
  servicesDiscovered_ = 0;
  characteristicsCount_ = 0;
  characteristicsDiscovered_ = 0;
  if (!services) return;
  for (const auto& service : *services) peripheral_->discoverCharacteristics(std::nullopt, service);
}

void Device::didDiscoverCharacteristicsFor(Peripheral&, const std::shared_ptr<Service>& service,
                                           const ErrorOption& error) {
  // A lambda, so that each log line shows the counters at that moment: unchanged on an error,
  // already raised on success.
  const auto counters = [this] {
    return std::vector<std::string>{"didDiscoverCharacteristicsFor", std::to_string(servicesDiscovered_),
                                    std::to_string(servicesCount_), std::to_string(characteristicsDiscovered_),
                                    std::to_string(characteristicsCount_)};
  };
  if (error) {
    log(counters());
    log({"Error", error->localizedDescription()});
    return;
  }
  const auto& characteristics = service->characteristics();
  // Both counters are raised before the completion tests below, which must take this service and
  // its characteristics into account.
  servicesDiscovered_ += 1;
  characteristicsCount_ += characteristics ? static_cast<std::int64_t>(characteristics->size()) : 0;
  log(counters());
  if (skipDescriptorDiscovery_) {
    // Without descriptor discovery, characteristicsDiscovered_ stays at 0, so the service count
    // alone decides completion.
    if (servicesDiscovered_ >= servicesCount_) completeIfDiscovered();
    return;
  }
  if (characteristics) {
    for (const auto& characteristic : *characteristics) peripheral_->discoverDescriptors(characteristic);
  }
  // This test is needed here as well as in the descriptor event: if the last service reported has
  // no characteristics and all descriptor events have already come in, no later event would
  // complete the discovery.
  if (servicesDiscovered_ >= servicesCount_ && characteristicsDiscovered_ >= characteristicsCount_) {
    completeIfDiscovered();
  }
}

void Device::didDiscoverDescriptorsFor(Peripheral&, const std::shared_ptr<Characteristic>&, const ErrorOption&) {
  // A failed descriptor discovery counts like a successful one.
  characteristicsDiscovered_ += 1;
  // Both conditions matter. With two services of 3 and 2 characteristics, the first service's
  // descriptors can bring the counters to 3 of 3 while the second has not reported; 1 of 2
  // services holds completion back. Once it reports, the total is 5 and two more descriptor events
  // are needed.
  if (servicesDiscovered_ >= servicesCount_ && characteristicsDiscovered_ >= characteristicsCount_) {
    completeIfDiscovered();
  }
}

// Does no check of its own, so callers test the counters first. Both keys are resolved because
// either kind of request may be waiting for this discovery.
void Device::completeIfDiscovered() {
  resolve("connect", "Connection successful.");
  resolve("discoverServices", "Services discovered.");
}

// Removes the "connect" callback without calling it and stops its timer, so neither the time-out
// nor a late end of discovery can answer that request through this device.
void Device::cancelConnectTimeout() {
  callbackMap_.erase("connect");
  cancelTimeout(timeoutMap_, "connect");
}

std::vector<std::shared_ptr<bt::Service>> Device::getServices() const {
  // An undiscovered service list and an empty one look the same to the caller: both give an empty
  // vector.
  return peripheral_->services().value_or(std::vector<std::shared_ptr<Service>>{});
}

// Asks for all services, with no UUID filter. The answer comes after characteristics and
// descriptors too, through the same chain of events as a connection, so the time-out has to cover
// all of these steps.
void Device::discoverServices(double timeout, ResultCallback callback) {
  registerRequest(callbackMap_, timeoutMap_, "discoverServices", std::move(callback));
  peripheral_->discoverServices(std::nullopt);
  setTimeout("discoverServices", "Service discovery timeout.", timeout);
}

std::int64_t Device::getMtu() const {
  // A write without response spends 3 bytes of the ATT packet on its header, one for the opcode
  // and two for the handle, so a maximum value of 182 bytes means an MTU of 185.
  return static_cast<std::int64_t>(peripheral_->maximumWriteValueLength(bt::WriteType::withoutResponse)) + 3;
}

void Device::readRssi(double timeout, ResultCallback callback) {
  // The signal strength belongs to the link and not to a characteristic, so a fixed key is enough.
  // didReadRSSI answers it with the number as decimal text.
  registerRequest(callbackMap_, timeoutMap_, "readRssi", std::move(callback));
  log({"Reading RSSI value"});
  peripheral_->readRSSI();
  setTimeout("readRssi", "Reading RSSI timeout.", timeout);
}

void Device::didReadRSSI(Peripheral&, int rssi, const ErrorOption& error) {
  if (error) {
    reject("readRssi", error->localizedDescription());
  } else {
    resolve("readRssi", std::to_string(rssi));
  }
}

// --- Lookups ---------------------------------------------------------------------------------------------

std::shared_ptr<bt::Characteristic> Device::getCharacteristic(const UUID& serviceUUID,
                                                              const UUID& characteristicUUID) const {
  const auto services = peripheral_->services();
  if (!services) return nullptr;
  for (const auto& service : *services) {
    // The search goes on past a service with the right UUID that lacks the characteristic, so when
    // several services share a UUID, the first one containing a match wins.
    if (service->uuid() != serviceUUID || !service->characteristics()) continue;
    for (const auto& characteristic : *service->characteristics()) {
      if (characteristic->uuid() == characteristicUUID) return characteristic;
    }
  }
  return nullptr;
}

std::shared_ptr<bt::Descriptor> Device::getDescriptor(const UUID& serviceUUID, const UUID& characteristicUUID,
                                                      const UUID& descriptorUUID) const {
  const auto characteristic = getCharacteristic(serviceUUID, characteristicUUID);
  // A missing characteristic and descriptors not yet discovered both give null, which callers
  // report as "Descriptor not found."
  if (!characteristic || !characteristic->descriptors()) return nullptr;
  for (const auto& descriptor : *characteristic->descriptors()) {
    if (descriptor->uuid() == descriptorUUID) return descriptor;
  }
  return nullptr;
}

// --- Characteristic values ---------------------------------------------------------------------------

void Device::read(const UUID& serviceUUID, const UUID& characteristicUUID, double timeout, ResultCallback callback) {
  const std::string key = pairKey("read", serviceUUID, characteristicUUID);
  // Registered before the lookup, so that a missing characteristic is reported through reject
  // under the same key as any later failure. The other value requests below follow this order too.
  registerRequest(callbackMap_, timeoutMap_, key, std::move(callback));
  const auto characteristic = getCharacteristic(serviceUUID, characteristicUUID);
  if (!characteristic) {
    reject(key, "Characteristic not found.");
    return;
  }
  log({"Reading value"});
  peripheral_->readValue(characteristic);
  setTimeout(key, "Read timeout.", timeout);
}

// Serves reads and notifications alike, since the event does not tell them apart. A value resolves
// a pending read and also goes to the notification receiver, if there is one; errors and missing
// values are reported to the read key alone.
void Device::didUpdateValueFor(Peripheral&, const std::shared_ptr<Characteristic>& characteristic,
                               const ErrorOption& error) {
  const std::string readKey = getKey("read", characteristic.get());
  const std::string notificationKey = getKey("notification", characteristic.get());
  if (error) {
    reject(readKey, error->localizedDescription());
    return;
  }
  if (!characteristic->value()) {
    reject(readKey, "Characteristic contains no value.");
    return;
  }
  const std::string value = toHexString(*characteristic->value());
  resolve(readKey, value);
  if (const auto receiver = callbackMap_.find(notificationKey); receiver != callbackMap_.end()) {
    // Calls a copy, because the receiver may change callbackMap_ while it runs, for example by
    // setting a new receiver, which would destroy the stored function during its own call.
    const ResultCallback notify = receiver->second;
    notify(true, value);
  }
}

void Device::write(const UUID& serviceUUID, const UUID& characteristicUUID, const std::string& value,
                   bt::WriteType writeType, double timeout, ResultCallback callback) {
  const std::string key = pairKey("write", serviceUUID, characteristicUUID);
  registerRequest(callbackMap_, timeoutMap_, key, std::move(callback));
  const auto characteristic = getCharacteristic(serviceUUID, characteristicUUID);
  if (!characteristic) {
    reject(key, "Characteristic not found.");
    return;
  }
  std::string invalid;
  // The text is converted before anything is sent, so malformed hexadecimal rejects the request
  // with the converter's message and writes nothing.
  const auto data = stringToData(value, &invalid);
  if (!data) {
    reject(key, invalid);
    return;
  }
  peripheral_->writeValue(*data, characteristic, writeType);
  // With a response, didWriteValueFor or the timer answers. Without one, there is no
  // acknowledgement to wait for, so the request resolves at once; success then means that the
  // value was handed to the peripheral, not that it arrived.
  if (writeType == bt::WriteType::withResponse) {
    setTimeout(key, "Write timeout.", timeout);
  } else {
    resolve(key, "Successfully written value.");
  }
}

void Device::didWriteValueFor(Peripheral&, const std::shared_ptr<Characteristic>& characteristic,
                              const ErrorOption& error) {
  const std::string key = getKey("write", characteristic.get());
  if (error) {
    reject(key, error->localizedDescription());
  } else {
    resolve(key, "Successfully written value.");
  }
}

// --- Descriptor values -----------------------------------------------------------------------------

void Device::readDescriptor(const UUID& serviceUUID, const UUID& characteristicUUID, const UUID& descriptorUUID,
                            double timeout, ResultCallback callback) {
  // The descriptor UUID is added as a fourth part, so requests for different descriptors of one
  // characteristic stay separate. The event handler appends it in the same way.
  const std::string key = pairKey("readDescriptor", serviceUUID, characteristicUUID) + "|" + keyText(descriptorUUID);
  registerRequest(callbackMap_, timeoutMap_, key, std::move(callback));
  const auto descriptor = getDescriptor(serviceUUID, characteristicUUID, descriptorUUID);
  if (!descriptor) {
    reject(key, "Descriptor not found.");
    return;
  }
  log({"Reading descriptor value"});
  peripheral_->readValue(descriptor);
  setTimeout(key, "Read descriptor timeout.", timeout);
}

void Device::didUpdateValueFor(Peripheral&, const std::shared_ptr<Descriptor>& descriptor, const ErrorOption& error) {
  // The event names just the descriptor, so the characteristic part of the key is found through
  // its parent; getKey handles a parent that is null.
  const auto characteristic = descriptor->characteristic();
  const std::string key = getKey("readDescriptor", characteristic.get()) + "|" + keyText(descriptor->uuid());
  if (error) {
    reject(key, error->localizedDescription());
  } else if (!descriptor->value()) {
    reject(key, "Descriptor contains no value.");
  } else {
    // A descriptor value can be text, bytes or a number. A kind or range the conversion does not
    // cover still resolves, with empty text.
    resolve(key, descriptorValueToString(*descriptor->value()));
  }
}

void Device::writeDescriptor(const UUID& serviceUUID, const UUID& characteristicUUID, const UUID& descriptorUUID,
                             const std::string& value, double timeout, ResultCallback callback) {
  const std::string key = pairKey("writeDescriptor", serviceUUID, characteristicUUID) + "|" + keyText(descriptorUUID);
  registerRequest(callbackMap_, timeoutMap_, key, std::move(callback));
  const auto descriptor = getDescriptor(serviceUUID, characteristicUUID, descriptorUUID);
  if (!descriptor) {
    reject(key, "Descriptor not found.");
    return;
  }
  std::string invalid;
  const auto data = stringToData(value, &invalid);
  if (!data) {
    reject(key, invalid);
    return;
  }
  peripheral_->writeValue(*data, descriptor);
  // Descriptor writes have no write type, so unlike characteristic writes they all wait for an
  // event or the timer.
  setTimeout(key, "Write descriptor timeout.", timeout);
}

void Device::didWriteValueFor(Peripheral&, const std::shared_ptr<Descriptor>& descriptor, const ErrorOption& error) {
  const auto characteristic = descriptor->characteristic();
  const std::string key = getKey("writeDescriptor", characteristic.get()) + "|" + keyText(descriptor->uuid());
  if (error) {
    reject(key, error->localizedDescription());
  } else {
    resolve(key, "Successfully written descriptor value.");
  }
}

// --- Notifications -----------------------------------------------------------------------------------

void Device::setNotifications(const UUID& serviceUUID, const UUID& characteristicUUID, bool enable,
                              std::optional<ResultCallback> notifyCallback, double timeout, ResultCallback callback) {
  // Two keys with different lifetimes: this one is answered once, when the subscription change is
  // confirmed, while the notification key holds the receiver that didUpdateValueFor calls for
  // later values.
  const std::string key = pairKey("setNotifications", serviceUUID, characteristicUUID);
  const std::string notificationKey = pairKey("notification", serviceUUID, characteristicUUID);
  registerRequest(callbackMap_, timeoutMap_, key, std::move(callback));
  // A receiver is not a request: a newer one replaces it silently, and disabling leaves it in place.
  if (notifyCallback) callbackMap_[notificationKey] = std::move(*notifyCallback);
  const auto characteristic = getCharacteristic(serviceUUID, characteristicUUID);
  if (!characteristic) {
    reject(key, "Characteristic not found.");
    return;
  }
  log({"Set notifications", enable ? "true" : "false"});
  peripheral_->setNotifyValue(enable, characteristic);
  setTimeout(key, "Set notifications timeout.", timeout);
}

void Device::didUpdateNotificationStateFor(Peripheral&, const std::shared_ptr<Characteristic>& characteristic,
                                           const ErrorOption& error) {
  // Enabling and disabling both end here, under the same key and with the same success text.
  const std::string key = getKey("setNotifications", characteristic.get());
  if (error) {
    reject(key, error->localizedDescription());
  } else {
    resolve(key, "Successfully set notifications.");
  }
}

// --- Keys and bookkeeping ------------------------------------------------------------------------------

std::string Device::getKey(const std::string& prefix, const Characteristic* characteristic) const {
  // The placeholder texts let an event without a characteristic or service still form a key.
  // pairKey produces no such key, so an event of this kind matches no request made through it.
  if (!characteristic) return prefix + "|UNKNOWN-SERVICE|UNKNOWN-CHARACTERISTIC";
  const auto service = characteristic->service();
  const std::string serviceText = service ? keyText(service->uuid()) : "UNKNOWN-SERVICE";
  return prefix + "|" + serviceText + "|" + keyText(characteristic->uuid());
}

void Device::resolve(const std::string& key, const std::string& message) {
  // Success and failure share one path, differing in the flag passed to the callback. The timer
  // map goes along because a request's callback and its timer use the same key.
  answerRequest(callbackMap_, timeoutMap_, key, true, message);
}

void Device::reject(const std::string& key, const std::string& message) {
  answerRequest(callbackMap_, timeoutMap_, key, false, message);
}

void Device::setTimeout(const std::string& key, const std::string& message, double timeout) {
  // The timer's function holds a strong reference, so the device stays alive for as long as that
  // function is kept. Expiry rejects through the same path as an error event, after logging the
  // discovery counters, which show how far a stalled connection got.
  armTimeout(timeoutMap_, key, timeout, [self = shared_from_this(), key, message] {
    log({"setTimeout", std::to_string(self->servicesDiscovered_), std::to_string(self->servicesCount_),
         std::to_string(self->characteristicsDiscovered_), std::to_string(self->characteristicsCount_)});
    self->reject(key, message);
  });
}

}  // namespace tideway::bluetooth
