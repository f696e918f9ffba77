/*
 * Drives one BlueZ device: its connection state and the discovery of its services, characteristics
 * and descriptors. A central starts or cancels the link; D-Bus replies and property changes then
 * move state_ along, and the outcome is reported to the central in owner_. The counter link_ ties
 * replies, timers and queued events to the link they were made for, so late ones are dropped.
 * Discovery makes no D-Bus calls of its own: it reads the backend's object tree once the link is
 * up and hands out objects cached by path.
 */
#include "platform/bluetooth/bluez/BluezPeripheral.hpp"

#include "platform/bluetooth/bluez/BluezBackend.hpp"
#include "platform/bluetooth/bluez/BluezCentralManager.hpp"
#include "platform/bluetooth/bluez/BluezConversions.hpp"
#include "platform/bluetooth/bluez/BluezNames.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::bluetooth::bluez {

namespace {

// No filter accepts every UUID, while a filter that is present but empty accepts none.
bool wanted(const std::optional<std::vector<UUID>>& filter, const UUID& uuid) {
  if (!filter) return true;
  for (const auto& candidate : *filter) {
    if (candidate == uuid) return true;
  }
  return false;
}

}  // namespace

BluezPeripheral::BluezPeripheral(std::weak_ptr<BluezBackend> backend, std::string path, UUID identifier)
    : backend_(std::move(backend)), path_(std::move(path)), identifier_(std::move(identifier)) {}

std::optional<std::string> BluezPeripheral::name() const {
  // The name stays known after BlueZ forgets the device.
  if (auto backend = backend_.lock()) {
    if (auto name = backend->objects().property(path_, kDevice, "Name").string()) lastName_ = *name;
  }
  return lastName_;
}

// Captures link_ at the time of the call, so a caller that starts a new link or phase must raise
// the number before sending. The callback does not run if the backend or this object is gone, or
// the link has moved on.
void BluezPeripheral::send(const std::string& path, const char* interface, const char* method, GVariant* arguments,
                           std::chrono::milliseconds timeout,
                           std::function<void(BluezPeripheral&, dbus::Reply)> answered) {
  auto backend = backend_.lock();
  if (!backend) {
    // The arguments may still be a floating reference; sinking and then releasing it frees them,
    // since no call will take them over.
    if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
    return;
  }
  backend->call(path, interface, method, arguments, timeout,
                [weakSelf = weak_from_this(), link = link_, answered = std::move(answered)](dbus::Reply reply) {
                  auto self = weakSelf.lock();
                  if (!self || self->link_ != link) return;  // answers of an ended link are dropped
                  answered(*self, std::move(reply));
                });
}

void BluezPeripheral::enqueue(const std::string& path, RequestQueue::Request request) {
  queues_[path].push(std::move(request));
}

// Runs the event later on the main queue, so the delegate is not called from inside the caller's
// request. The conditions are checked again at that point. Without a delegate the event does not
// run at all, so work placed inside it, such as the discovery below, is skipped too.
void BluezPeripheral::answer(std::function<void(BluezPeripheral&, PeripheralDelegate&)> event) {
  dispatch::DispatchQueue::main().async([weakSelf = weak_from_this(), link = link_, event = std::move(event)] {
    auto self = weakSelf.lock();
    if (!self || self->link_ != link || !self->connected()) return;
    if (auto delegate = self->delegate_.lock()) event(*self, *delegate);
  });
}

std::vector<std::string> BluezPeripheral::childrenOf(const std::string& parent, const char* interface,
                                                     const char* link) const {
  std::vector<std::string> paths;
  auto backend = backend_.lock();
  if (!backend) return paths;
  const auto& objects = backend->objects().objects();
  // The trailing slash keeps siblings out: "/dev/service1/" is no prefix of anything under
  // "/dev/service10".
  const std::string prefix = parent + "/";
  // The paths are sorted, so all those below the parent sit together; the loop starts at the first
  // and stops at the first path without the prefix.
  for (auto it = objects.lower_bound(prefix); it != objects.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    auto properties = it->second.find(interface);
    if (properties == it->second.end()) continue;
    // The prefix matches at any depth, so the object must also name the parent in its link
    // property.
    auto owner = properties->second.find(link);
    if (owner != properties->second.end() && owner->second.string() == parent) paths.push_back(it->first);
  }
  return paths;  // in path order, which is the order of the attribute handles
}

// --- Link -----------------------------------------------------------------------------------------------

void BluezPeripheral::connectFrom(const std::shared_ptr<BluezCentralManager>& central) {
  // The latest central to ask becomes the owner and gets the later reports. If the link is up,
  // that central is told at once; if a connection is under way, it waits for that one's outcome. A
  // request made while disconnecting is not taken up.
  switch (state_) {
    case PeripheralState::connected:
      owner_ = central;
      central->deliverConnected(shared_from_this());
      return;
    case PeripheralState::connecting:
      owner_ = central;
      return;
    case PeripheralState::disconnecting:
      return;
    case PeripheralState::disconnected:
      break;
  }
  auto backend = backend_.lock();
  if (!backend) return;
  if (!backend->objects().find(path_, kDevice)) {
    central->deliverFailedToConnect(shared_from_this(), BluetoothError(BluetoothErrorCode::connectionFailed));
    return;
  }
  state_ = PeripheralState::connecting;
  owner_ = central;
  // Raised before send captures it, so the new Connect carries the new number and anything left
  // from an earlier link no longer matches.
  ++link_;
  sawConnected_ = false;
  const double resolveSeconds = backend->settings().servicesResolvedSeconds;
  send(path_, kDevice, "Connect", nullptr, backend->settings().connectTimeout,
       [resolveSeconds](BluezPeripheral& self, dbus::Reply reply) {
         // Property changes can complete the link before this reply arrives, and then there is
         // nothing left to do.
         if (self.state_ != PeripheralState::connecting) return;
         // Both of these errors mean that a link exists or is being made, so the attempt goes on
         // and waits for the properties. Any other error ends it.
         const bool underWay = reply.ok() || reply.error->name == "org.bluez.Error.AlreadyConnected" ||
                               reply.error->name == "org.bluez.Error.InProgress";
         if (!underWay) {
           self.failConnection(errorFor(*reply.error, Request::connect));
           return;
         }
         // The link is up; its services may take a while yet.
         dispatch::DispatchQueue::main().asyncAfter(resolveSeconds, [weakSelf = self.weak_from_this(), link = self.link_] {
           auto peripheral = weakSelf.lock();
           // The timer is not cancelled when the link comes up or ends; it finds another state or
           // link number and does nothing.
           if (!peripheral || peripheral->link_ != link || peripheral->state_ != PeripheralState::connecting) return;
           // Disconnect goes out before the failure is reported, so a new Connect made in response
           // to the report comes after it.
           peripheral->disconnectDevice();
           peripheral->failConnection(BluetoothError(BluetoothErrorCode::connectionFailed,
                                                     "The peripheral's services were not resolved in time."));
         });
       });
  checkLinkUp();  // connected already, by another application
}

// The link counts as up only when Connected and ServicesResolved are both true, because discovery
// reads a tree that is complete only then. With Connected true and ServicesResolved false, this
// just sets sawConnected_, and a later property change brings the check back here.
void BluezPeripheral::checkLinkUp() {
  auto backend = backend_.lock();
  if (!backend || state_ != PeripheralState::connecting) return;
  const auto& objects = backend->objects();
  const bool linked = objects.property(path_, kDevice, "Connected").boolean().value_or(false);
  const bool resolved = objects.property(path_, kDevice, "ServicesResolved").boolean().value_or(false);
  if (linked) sawConnected_ = true;
  if (linked && resolved) linkUp();
}

void BluezPeripheral::linkUp() {
  state_ = PeripheralState::connected;
  if (auto central = owner()) central->deliverConnected(shared_from_this());
}

void BluezPeripheral::failConnection(BluetoothError error) {
  // The owner is fetched first because endLink clears owner_. The report comes last, so the
  // central finds the state already disconnected. The same order holds in lose.
  auto central = owner();
  endLink();
  if (central) central->deliverFailedToConnect(shared_from_this(), std::move(error));
}

void BluezPeripheral::lose(std::optional<BluetoothError> error) {
  auto central = owner();
  endLink();
  if (central) central->deliverDisconnected(shared_from_this(), std::move(error));
}

void BluezPeripheral::cancelFrom(const BluezCentralManager& central) {
  auto current = owner();
  // Only the central that currently owns the link may end it; a request from one that has been
  // replaced is ignored.
  if (current.get() != &central) return;
  if (state_ == PeripheralState::connecting) {
    // Disconnect also cancels BlueZ's pending Connect.
    endLink();
    // Uses the plain backend call: the attempt is already over here, so BlueZ's answer changes
    // nothing.
    disconnectDevice();
    current->deliverDisconnected(shared_from_this(), std::nullopt);
    return;
  }
  if (state_ != PeripheralState::connected) return;
  state_ = PeripheralState::disconnecting;
  // Drops the answers still due to earlier requests. It must come before the send below, or the
  // answer to Disconnect would be dropped as well.
  ++link_;
  for (auto& [path, queue] : queues_) queue.clear();
  auto backend = backend_.lock();
  if (!backend) return;
  send(path_, kDevice, "Disconnect", nullptr, backend->settings().callTimeout, [](BluezPeripheral& self, dbus::Reply reply) {
    if (self.state_ != PeripheralState::disconnecting) return;
    auto backend = self.backend_.lock();
    const bool stillLinked = backend && backend->objects().property(self.path_, kDevice, "Connected").boolean().value_or(false);
    if (reply.ok() && stillLinked) return;  // Connected turns false next
    std::optional<BluetoothError> error;
    // An error is passed on only if the link is still up. If Disconnect failed but Connected is
    // already false, the goal is reached and the loss is reported without one.
    if (!reply.ok() && stillLinked) error = errorFor(*reply.error, Request::disconnect);
    self.lose(error);
  });
}

void BluezPeripheral::disconnectDevice() {
  if (auto backend = backend_.lock()) {
    backend->call(path_, kDevice, "Disconnect", nullptr, backend->settings().callTimeout, [](dbus::Reply) {});
  }
}

void BluezPeripheral::deviceChanged(const dbus::Properties& changed) {
  auto connectedProperty = changed.find("Connected");
  // Only changed properties are passed in, so an absent Connected stays empty. An empty optional
  // does not equal false, so the comparisons below react only to a reported false.
  const std::optional<bool> linked =
      connectedProperty == changed.end() ? std::nullopt : connectedProperty->second.boolean();
  switch (state_) {
    case PeripheralState::connecting:
      // A false counts as failure only after Connected was seen true in this attempt; before that,
      // it just says the link is not up yet.
      if (linked == false && sawConnected_) {
        failConnection(BluetoothError(BluetoothErrorCode::connectionFailed));
        return;
      }
      // Also reached when only ServicesResolved changed, which is often the step that completes
      // the connection.
      checkLinkUp();
      return;
    case PeripheralState::connected:
      if (linked == false) lose(BluetoothError(BluetoothErrorCode::linkLost));
      return;
    case PeripheralState::disconnecting:
      if (linked == false) lose(std::nullopt);
      return;
    case PeripheralState::disconnected:
      return;
  }
}

// With the device object gone, no further property change can settle the state, so each open state
// is ended here. Unlike in deviceChanged, a connection attempt fails even if Connected was never
// seen true.
void BluezPeripheral::deviceVanished() {
  switch (state_) {
    case PeripheralState::connecting: failConnection(BluetoothError(BluetoothErrorCode::connectionFailed)); return;
    case PeripheralState::connected: lose(BluetoothError(BluetoothErrorCode::linkLost)); return;
    case PeripheralState::disconnecting: lose(std::nullopt); return;
    case PeripheralState::disconnected: return;
  }
}

void BluezPeripheral::adapterDown() {
  if (state_ == PeripheralState::disconnected) return;
  if (state_ == PeripheralState::connecting) {
    failConnection(BluetoothError(BluetoothErrorCode::notPoweredOn));
  } else {
    // Covers disconnecting as well as connected, so a disconnect under way when the adapter goes
    // down is reported with this error.
    lose(BluetoothError(BluetoothErrorCode::notPoweredOn));
  }
}

void BluezPeripheral::releaseOrphanedLink() {
  // owner_ does not keep the central alive. Once the central is destroyed nobody can cancel the
  // link or hear of its end, so it is closed without a report.
  if (state_ == PeripheralState::disconnected || !owner_.expired()) return;
  endLink();
  disconnectDevice();
}

// The link is gone: pending answers and queued requests end with it, and subscriptions lapse.
void BluezPeripheral::endLink() {
  state_ = PeripheralState::disconnected;
  owner_.reset();
  // Invalidates what is in flight: if the link ran as 7, this makes it 8, and a reply or event
  // that captured 7 is discarded.
  ++link_;
  for (auto& [path, queue] : queues_) queue.clear();
  // The characteristic objects stay cached, so ones already handed out remain known; only their
  // per-link state is reset.
  for (auto& [path, node] : characteristics_) {
    node.subscribed = false;
    node.readPending = false;
    node.object->setNotifying(false);
  }
}

// --- Discovery, from BlueZ's object tree ------------------------------------------------------------------

void BluezPeripheral::discoverServices(const std::optional<std::vector<UUID>>& serviceUUIDs) {
  if (!connected()) return;
  answer([serviceUUIDs](BluezPeripheral& self, PeripheralDelegate& delegate) {
    // Needs no null check: without a backend childrenOf returns no paths, so the loops that use it
    // do not run.
    auto backend = self.backend_.lock();
    std::vector<std::shared_ptr<Service>> found;
    for (const auto& path : self.childrenOf(self.path_, kGattService, "Device")) {
      auto uuid = uuidFrom(backend->objects().property(path, kGattService, "UUID").string().value_or(""));
      if (!uuid || !wanted(serviceUUIDs, *uuid)) continue;
      // Reusing the object cached for this path gives repeated discoveries the same Service, which
      // pathOf can then find by address. It is replaced only if the path now carries another UUID.
      auto& object = self.serviceObjects_[path];
      if (!object || object->uuid() != *uuid) {
        const bool primary = backend->objects().property(path, kGattService, "Primary").boolean().value_or(true);
        object = std::make_shared<Service>(*uuid, primary);
      }
      found.push_back(object);
    }
    self.discovered_ = std::move(found);
    delegate.didDiscoverServices(self, std::nullopt);
  });
}

void BluezPeripheral::discoverCharacteristics(const std::optional<std::vector<UUID>>& characteristicUUIDs,
                                              const std::shared_ptr<Service>& service) {
  // The service must be one that discoverServices handed out and that is still cached; for any
  // other, the request ends without an event.
  const std::string* servicePath = pathOf(service.get());
  if (!connected() || !servicePath) return;
  // The path is copied, because the pointer refers to a key inside serviceObjects_ and the event
  // runs later.
  answer([characteristicUUIDs, service, servicePath = *servicePath](BluezPeripheral& self, PeripheralDelegate& delegate) {
    auto backend = self.backend_.lock();
    std::vector<std::shared_ptr<Characteristic>> found;
    for (const auto& path : self.childrenOf(servicePath, kGattCharacteristic, "Service")) {
      const auto& objects = backend->objects();
      auto uuid = uuidFrom(objects.property(path, kGattCharacteristic, "UUID").string().value_or(""));
      if (!uuid) continue;
      const auto flags = objects.property(path, kGattCharacteristic, "Flags").strings();
      const std::uint32_t properties = propertiesFromFlags(flags.value_or(std::vector<std::string>{}));
      auto& node = self.characteristics_[path];
      // UUID, properties and service are given to a Characteristic when it is made, so a change in
      // any of them calls for a new object.
      if (!node.object || node.object->uuid() != *uuid || node.object->properties() != properties ||
          node.object->service() != service) {
        node.object = std::make_shared<Characteristic>(*uuid, properties, service);
      }
      // The filter decides only what is listed on the service; characteristics it leaves out are
      // cached all the same.
      if (wanted(characteristicUUIDs, *uuid)) found.push_back(node.object);
    }
    // Set before the delegate is called, so that it can read the new list from the service. Each
    // discovery replaces the previous list, so a narrower filter shortens it.
    service->setCharacteristics(std::move(found));
    delegate.didDiscoverCharacteristicsFor(self, service, std::nullopt);
  });
}

void BluezPeripheral::discoverDescriptors(const std::shared_ptr<Characteristic>& characteristic) {
  const std::string* characteristicPath = pathOf(characteristic.get());
  if (!connected() || !characteristicPath) return;
  answer([characteristic, characteristicPath = *characteristicPath](BluezPeripheral& self, PeripheralDelegate& delegate) {
    auto backend = self.backend_.lock();
    std::vector<std::shared_ptr<Descriptor>> found;
    for (const auto& path : self.childrenOf(characteristicPath, kGattDescriptor, "Characteristic")) {
      auto uuid = uuidFrom(backend->objects().property(path, kGattDescriptor, "UUID").string().value_or(""));
      if (!uuid) continue;
      auto& object = self.descriptorObjects_[path];
      // A descriptor is tied to its characteristic object, so when that was replaced, the
      // descriptor is made anew too.
      if (!object || object->uuid() != *uuid || object->characteristic() != characteristic) {
        object = std::make_shared<Descriptor>(*uuid, characteristic);
      }
      found.push_back(object);
    }
    characteristic->setDescriptors(std::move(found));
    delegate.didDiscoverDescriptorsFor(self, characteristic, std::nullopt);
  });
}

// Searches by address, not UUID, since a device may have several services with the same UUID. The
// pointer is to the map's own key and lasts only as long as that entry.
const std::string* BluezPeripheral::pathOf(const Service* object) const {
  for (const auto& [path, service] : serviceObjects_) {
    if (service.get() == object) return &path;
  }
  return nullptr;
}

// An object that discovery has since replaced is no longer found, so discoverDescriptors ignores a
// stale characteristic.
const std::string* BluezPeripheral::pathOf(const Characteristic* object) const {
  for (const auto& [path, node] : characteristics_) {
    if (node.object.get() == object) return &path;
  }
  return nullptr;
}

const std::string* BluezPeripheral::pathOf(const Descriptor* object) const {
  for (const auto& [path, descriptor] : descriptorObjects_) {
    if (descriptor.get() == object) return &path;
  }
  return nullptr;
}

}  // namespace tideway::platform::bluetooth::bluez
