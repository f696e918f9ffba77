// BluezPeripheral's GATT requests: RSSI, reads, writes, notification sessions and the values they bring.

#include "platform/bluetooth/bluez/BluezBackend.hpp"
#include "platform/bluetooth/bluez/BluezConversions.hpp"
#include "platform/bluetooth/bluez/BluezNames.hpp"
#include "platform/bluetooth/bluez/BluezPeripheral.hpp"
#include "platform/foundation/Log.hpp"

namespace tideway::platform::bluetooth::bluez {

namespace {

// Builds the a{sv} dictionary that BlueZ's GATT calls take as their last argument; a null
// `writeType` leaves it empty. The result is a floating reference, which the g_variant_new calls
// below take over, so nobody has to unref it.
GVariant* options(const char* writeType = nullptr) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (writeType) g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string(writeType));
  return g_variant_builder_end(&builder);
}

GVariant* readArguments() { return g_variant_new("(@a{sv})", options()); }

// The "@" in the format inserts variants that are already built. The bytes 01 00 with "request"
// become ([0x01, 0x00], {'type': <'request'>}); a null type gives the same bytes with an empty
// dictionary.
GVariant* writeArguments(const foundation::Data& value, const char* writeType) {
  return g_variant_new("(@ay@a{sv})", dbus::byteArray(value), options(writeType));
}

}  // namespace

// No request goes to BlueZ here, so this bypasses the attribute queues. The strength is looked up
// when the event runs, not when the caller asks.
void BluezPeripheral::readRSSI() {
  if (!connected()) return;
  // BlueZ offers no RSSI of a link: the latest advertised one is what there is.
  answer([](BluezPeripheral& self, PeripheralDelegate& delegate) {
    // A backend that is gone and a device without a recorded strength end the same way: the
    // delegate gets an error, and the 0 passed with it carries no meaning.
    auto backend = self.backend_.lock();
    const auto rssi = backend ? backend->lastRssi(self.path_) : std::nullopt;
    if (rssi) {
      delegate.didReadRSSI(self, *rssi, std::nullopt);
    } else {
      delegate.didReadRSSI(self, 0, BluetoothError(BluetoothErrorCode::operationNotSupported,
                                                   "No signal strength has been reported for this peripheral."));
    }
  });
}

// Ignores the call, without any event, when there is no link or when the characteristic is not one
// this peripheral handed out.
void BluezPeripheral::readValue(const std::shared_ptr<Characteristic>& characteristic) {
  const std::string* path = pathOf(characteristic.get());
  if (!connected() || !path) return;
  // The request may run long after this method returned, so it owns a copy of the path. It holds
  // the peripheral weakly because the queue belongs to the peripheral, and a strong pointer would
  // make the two keep each other alive.
  enqueue(*path, [weakSelf = weak_from_this(), path = *path, characteristic](RequestQueue::Finished finished) {
    auto self = weakSelf.lock();
    auto backend = self ? self->backend_.lock() : nullptr;
    if (!backend) return;
    // Set before the call goes out: while it is true, characteristicChanged drops the change
    // signal for this path, so one read does not give the delegate two didUpdateValueFor events.
    self->characteristics_[path].readPending = true;
    self->send(path, kGattCharacteristic, "ReadValue", readArguments(), backend->settings().attributeTimeout,
               [path, characteristic, finished](BluezPeripheral& self, dbus::Reply reply) {
                 // Cleared on failure too, and before the delegate hears. Left set, it would
                 // suppress later notification values of this characteristic.
                 self.characteristics_[path].readPending = false;
                 std::optional<BluetoothError> error;
                 if (reply.ok()) {
                   characteristic->setValue(reply.body.child(0).bytes());
                 } else {
                   error = errorFor(*reply.error, Request::read);
                 }
                 self.tell([&](PeripheralDelegate& delegate) { delegate.didUpdateValueFor(self, characteristic, error); });
                 // Comes after the delegate call, so results reach the delegate in the order of
                 // the requests. A read that the delegate starts from its callback finds the queue
                 // still busy, lines up behind the waiting ones and is started from here in its
                 // turn.
                 finished();
               });
  });
}

// Works like the characteristic's read but needs no `readPending`, since characteristicChanged
// looks only at characteristics.
void BluezPeripheral::readValue(const std::shared_ptr<Descriptor>& descriptor) {
  const std::string* path = pathOf(descriptor.get());
  if (!connected() || !path) return;
  enqueue(*path, [weakSelf = weak_from_this(), path = *path, descriptor](RequestQueue::Finished finished) {
    auto self = weakSelf.lock();
    auto backend = self ? self->backend_.lock() : nullptr;
    if (!backend) return;
    self->send(path, kGattDescriptor, "ReadValue", readArguments(), backend->settings().attributeTimeout,
               [descriptor, finished](BluezPeripheral& self, dbus::Reply reply) {
                 std::optional<BluetoothError> error;
                 if (reply.ok()) {
                   // A reply without readable bytes counts as an empty value here, whereas the
                   // characteristic's read hands the missing value on as it is. The UUID then
                   // decides what form descriptorValue gives the bytes.
                   auto bytes = reply.body.child(0).bytes().value_or(foundation::Data{});
                   descriptor->setValue(descriptorValue(descriptor->uuid(), bytes));
                 } else {
                   error = errorFor(*reply.error, Request::read);
                 }
                 self.tell([&](PeripheralDelegate& delegate) { delegate.didUpdateValueFor(self, descriptor, error); });
                 finished();
               });
  });
}

void BluezPeripheral::writeValue(const foundation::Data& value, const std::shared_ptr<Characteristic>& characteristic,
                                 WriteType type) {
  const std::string* path = pathOf(characteristic.get());
  if (!connected() || !path) return;
  // `value` is captured by copy, because the caller's buffer may be gone by the time the requests
  // ahead of this one have finished.
  enqueue(*path, [weakSelf = weak_from_this(), path = *path, value, characteristic, type](RequestQueue::Finished finished) {
    auto self = weakSelf.lock();
    auto backend = self ? self->backend_.lock() : nullptr;
    if (!backend) return;
    // Both kinds of write go through the queue and wait for the D-Bus reply. The type decides
    // which ATT operation BlueZ uses and whether the delegate is told of the outcome.
    const bool withResponse = type == WriteType::withResponse;
    self->send(path, kGattCharacteristic, "WriteValue", writeArguments(value, withResponse ? "request" : "command"),
               backend->settings().attributeTimeout,
               [characteristic, withResponse, finished](BluezPeripheral& self, dbus::Reply reply) {
                 std::optional<BluetoothError> error;
                 if (!reply.ok()) error = errorFor(*reply.error, Request::write);
                 if (withResponse) {
                   self.tell([&](PeripheralDelegate& delegate) { delegate.didWriteValueFor(self, characteristic, error); });
                 } else if (error) {
                   // Unconfirmed writes have nobody to tell.
                   foundation::Log::debug("Bluetooth: a write without response failed: " + reply.error->message);
                 }
                 // Runs for both write types and on failure as well; without it the later requests
                 // for this characteristic would stay in the queue.
                 finished();
               });
  });
}

void BluezPeripheral::writeValue(const foundation::Data& value, const std::shared_ptr<Descriptor>& descriptor) {
  const std::string* path = pathOf(descriptor.get());
  if (!connected() || !path) return;
  enqueue(*path, [weakSelf = weak_from_this(), path = *path, value, descriptor](RequestQueue::Finished finished) {
    auto self = weakSelf.lock();
    auto backend = self ? self->backend_.lock() : nullptr;
    if (!backend) return;
    // A descriptor write has no type option, so the dictionary stays empty, and its outcome goes
    // to the delegate in every case.
    self->send(path, kGattDescriptor, "WriteValue", writeArguments(value, nullptr), backend->settings().attributeTimeout,
               [descriptor, finished](BluezPeripheral& self, dbus::Reply reply) {
                 std::optional<BluetoothError> error;
                 if (!reply.ok()) error = errorFor(*reply.error, Request::write);
                 self.tell([&](PeripheralDelegate& delegate) { delegate.didWriteValueFor(self, descriptor, error); });
                 finished();
               });
  });
}

void BluezPeripheral::setNotifyValue(bool enabled, const std::shared_ptr<Characteristic>& characteristic) {
  const std::string* path = pathOf(characteristic.get());
  if (!connected() || !path) return;
  enqueue(*path, [weakSelf = weak_from_this(), path = *path, enabled, characteristic](RequestQueue::Finished finished) {
    if (auto self = weakSelf.lock()) self->changeNotifying(path, enabled, characteristic);
    finished();
  });
}

// Starts or ends this central's notification session; BlueZ shares the characteristic's subscription
// between its clients. Values arrive as PropertiesChanged on Value, which the object cache hears from
// before the first StartNotify goes out.
void BluezPeripheral::changeNotifying(const std::string& path, bool enabled,
                                      const std::shared_ptr<Characteristic>& characteristic) {
  CharacteristicNode& node = characteristics_[path];
  auto backend = backend_.lock();
  if (!backend) return;
  // Asking for the state that already holds makes no D-Bus call, yet the delegate still gets its
  // event, through `answer` and so not from inside this call.
  if (node.subscribed == enabled) {
    answer([characteristic, enabled](BluezPeripheral& self, PeripheralDelegate& delegate) {
      characteristic->setNotifying(enabled);
      delegate.didUpdateNotificationStateFor(self, characteristic, std::nullopt);
    });
    return;
  }
  // Set before StartNotify is sent, since the first values can arrive ahead of its reply and
  // characteristicChanged drops values while this is false. For a stop the flag stays true until
  // BlueZ confirms, so values keep flowing until then.
  if (enabled) node.subscribed = true;
  send(path, kGattCharacteristic, enabled ? "StartNotify" : "StopNotify", nullptr, backend->settings().callTimeout,
       [path, enabled, characteristic](BluezPeripheral& self, dbus::Reply reply) {
         CharacteristicNode& node = self.characteristics_[path];
         std::optional<BluetoothError> error;
         if (reply.ok()) {
           node.subscribed = enabled;
           characteristic->setNotifying(enabled);
         } else {
           // A failed start takes back the early flag. A failed stop changes nothing: the session
           // counts as running, and the characteristic still shows as notifying.
           if (enabled) node.subscribed = false;
           error = errorFor(*reply.error, Request::notify);
         }
         self.tell([&](PeripheralDelegate& delegate) {
           delegate.didUpdateNotificationStateFor(self, characteristic, error);
         });
       });
}

// Turns a change of the Value property into a delegate event, but only for a characteristic with a
// notification session and no read outstanding.
void BluezPeripheral::characteristicChanged(const std::string& path, const dbus::Properties& changed) {
  auto node = characteristics_.find(path);
  // Uses find, not operator[], so that a signal for an unknown path does not leave an empty node
  // in the map.
  if (node == characteristics_.end() || !connected()) return;
  auto value = changed.find("Value");
  // A read's own answer carries its value; BlueZ also announces it as a change.
  if (value == changed.end() || !node->second.subscribed || node->second.readPending) return;
  auto bytes = value->second.bytes();
  // A Value that does not convert to bytes is ignored, and the characteristic keeps the value it
  // had.
  if (!bytes) return;
  const auto& characteristic = node->second.object;
  characteristic->setValue(std::move(bytes));
  tell([&](PeripheralDelegate& delegate) { delegate.didUpdateValueFor(*this, characteristic, std::nullopt); });
}

// Worked out from the objects at each call and not cached, so the result can change once BlueZ
// publishes an MTU.
std::size_t BluezPeripheral::maximumWriteValueLength(WriteType type) const {
  return maximumWriteLength(type, linkMtu());  // BlueZ makes a long write of a longer value with response
}

// The MTU is the link's; BlueZ shows it on every characteristic of the device.
int BluezPeripheral::linkMtu() const {
  auto backend = backend_.lock();
  if (!backend) return kDefaultMtu;
  const auto& objects = backend->objects().objects();
  // The trailing slash limits the walk to objects below the device and leaves out the device
  // object itself. The paths are sorted, so these objects stand together: the loop starts at the
  // first one and stops at the first path without the prefix.
  const std::string prefix = path_ + "/";
  for (auto it = objects.lower_bound(prefix); it != objects.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    // Objects without an integer MTU, such as services and descriptors, are passed over, and the
    // first one found settles the result. kDefaultMtu is the floor as well as the fallback: a
    // smaller reported number is raised to it.
    if (auto value = backend->objects().property(it->first, kGattCharacteristic, "MTU").integer()) {
      return static_cast<int>(std::max<std::int64_t>(*value, kDefaultMtu));
    }
  }
  return kDefaultMtu;
}

}  // namespace tideway::platform::bluetooth::bluez
