/*
 * Simulates one peripheral from a world description: its link, its attributes with their scripted
 * delays and errors, and its notification streams. Requests look up the attribute's node in
 * `tree_` and mostly reply through `answer`, which delays the event and drops it if the link has
 * changed since. Two counters cancel outstanding work: `link_` for answers and connection timers,
 * `stream` in each characteristic node for notification ticks. The link methods move `state_` from
 * connecting to connected to disconnecting and back, and report to the owning central. `endLink`
 * is the common clean-up.
 */
#include "platform/bluetooth/sim/SimulatedPeripheral.hpp"

#include "platform/bluetooth/sim/SimulatedCentralManager.hpp"
#include "platform/bluetooth/sim/SimulatedRadio.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::bluetooth::sim {

namespace {

namespace Property = CharacteristicProperty;

// The Client Characteristic Configuration descriptor. setNotifyValue and endLink keep its stored
// value in step with the subscription.
const UUID kClientCharacteristicConfiguration = *UUID::fromString("2902");

// Even a delay of zero or less goes through the queue, so `work` never runs inside the caller's
// own call.
void later(double delayMs, std::function<void()> work) {
  if (delayMs > 0) {
    dispatch::DispatchQueue::main().asyncAfter(delayMs / 1000.0, std::move(work));
  } else {
    dispatch::DispatchQueue::main().async(std::move(work));
  }
}

// No filter accepts everything, but a filter that is present and empty accepts nothing.
bool wanted(const std::optional<std::vector<UUID>>& filter, const UUID& uuid) {
  if (!filter) return true;
  for (const auto& candidate : *filter) {
    if (candidate == uuid) return true;
  }
  return false;
}

BluetoothError attributeError(const std::string& text) { return BluetoothError(BluetoothErrorCode::attributeError, text); }

}  // namespace

SimulatedPeripheral::SimulatedPeripheral(WorldPeripheral world, std::weak_ptr<SimulatedRadio> radio)
    : world_(std::move(world)), radio_(std::move(radio)) {
  // Must come after `world_` is in place: the nodes keep pointers into it, so `world_` must not be
  // replaced or have its lists changed afterwards.
  buildTree();
}

// The attribute objects exist for the peripheral's whole life; discovery only makes them visible, so a
// second discovery hands out the same objects.
void SimulatedPeripheral::buildTree() {
  for (const auto& worldService : world_.services) {
    // Each node pairs the description with the object handed to clients, and starts out
    // undiscovered.
    ServiceNode service{&worldService, std::make_shared<Service>(worldService.uuid), false, {}};
    for (const auto& worldCharacteristic : worldService.characteristics) {
      // The node starts with the described value as its server value. That is kept apart from the
      // value in the client's object, which changes only when a read or a notification delivers
      // one.
      CharacteristicNode characteristic{&worldCharacteristic, &worldService,
                                        std::make_shared<Characteristic>(worldCharacteristic.uuid,
                                                                         worldCharacteristic.properties, service.object),
                                        worldCharacteristic.value, {}, 0, 0};
      for (const auto& worldDescriptor : worldCharacteristic.descriptors) {
        characteristic.descriptors.push_back(
            DescriptorNode{&worldDescriptor, std::make_shared<Descriptor>(worldDescriptor.uuid, characteristic.object),
                           worldDescriptor.value});
      }
      service.characteristics.push_back(std::move(characteristic));
    }
    // The tree gets no further nodes once it is built. The requests rely on this when they look a
    // node up again without a null check, and scheduleTick does when it compares node addresses.
    tree_.push_back(std::move(service));
  }
}

std::optional<std::vector<std::shared_ptr<Service>>> SimulatedPeripheral::services() const {
  // No value means that no discovery has succeeded yet; an empty list means that one did but its
  // filter matched nothing.
  if (!servicesDiscovered_) return std::nullopt;
  std::vector<std::shared_ptr<Service>> services;
  for (const auto& node : tree_) {
    if (node.discovered) services.push_back(node.object);
  }
  return services;
}

// Compares object identity and not UUIDs, because a peripheral may have several services with the
// same UUID. An object from another peripheral gives null.
SimulatedPeripheral::ServiceNode* SimulatedPeripheral::serviceNode(const Service* service) {
  for (auto& node : tree_) {
    if (node.object.get() == service) return &node;
  }
  return nullptr;
}

SimulatedPeripheral::CharacteristicNode* SimulatedPeripheral::characteristicNode(const Characteristic* characteristic) {
  for (auto& service : tree_) {
    for (auto& node : service.characteristics) {
      if (node.object.get() == characteristic) return &node;
    }
  }
  return nullptr;
}

// Also hands back the characteristic that holds the descriptor. `owner` is written only when the
// descriptor is found.
SimulatedPeripheral::DescriptorNode* SimulatedPeripheral::descriptorNode(const Descriptor* descriptor,
                                                                         CharacteristicNode** owner) {
  for (auto& service : tree_) {
    for (auto& characteristic : service.characteristics) {
      for (auto& node : characteristic.descriptors) {
        if (node.object.get() != descriptor) continue;
        *owner = &characteristic;
        return &node;
      }
    }
  }
  return nullptr;
}

// Delivers `event` later, provided the link is the one the request was made on. Checking for
// `connected` alone would not do: if a read captured link 1 and the link is then cancelled and
// made again, cancelFrom, endLink and connectFrom raise `link_` to 4, so the old answer is dropped
// although the peripheral is connected.
void SimulatedPeripheral::answer(double delayMs, std::function<void(SimulatedPeripheral&, PeripheralDelegate&)> event) {
  later(delayMs, [weakSelf = weak_from_this(), link = link_, event = std::move(event)] {
    auto self = weakSelf.lock();
    if (!self || self->link_ != link || self->state_ != PeripheralState::connected) return;
    if (auto delegate = self->delegate_.lock()) event(*self, *delegate);
  });
}

// --- GATT ---------------------------------------------------------------------------------------------

void SimulatedPeripheral::discoverServices(const std::optional<std::vector<UUID>>& serviceUUIDs) {
  if (state_ != PeripheralState::connected) return;
  answer(0, [serviceUUIDs](SimulatedPeripheral& self, PeripheralDelegate& delegate) {
    // A scripted failure leaves the earlier discovery results as they were.
    if (self.world_.servicesError) {
      delegate.didDiscoverServices(self, attributeError(*self.world_.servicesError));
      return;
    }
    self.servicesDiscovered_ = true;
    for (auto& node : self.tree_) {
      // Marks are only ever added: discovering A and then B leaves both visible in services().
      if (wanted(serviceUUIDs, node.object->uuid())) node.discovered = true;
    }
    delegate.didDiscoverServices(self, std::nullopt);
  });
}

void SimulatedPeripheral::discoverCharacteristics(const std::optional<std::vector<UUID>>& characteristicUUIDs,
                                                  const std::shared_ptr<Service>& service) {
  // The node is checked before queuing, so the task below can use its own lookup without a null
  // check.
  if (state_ != PeripheralState::connected || !serviceNode(service.get())) return;
  answer(0, [characteristicUUIDs, service](SimulatedPeripheral& self, PeripheralDelegate& delegate) {
    ServiceNode* node = self.serviceNode(service.get());
    if (node->world->characteristicsError) {
      delegate.didDiscoverCharacteristicsFor(self, service, attributeError(*node->world->characteristicsError));
      return;
    }
    std::vector<std::shared_ptr<Characteristic>> found;
    for (const auto& characteristic : node->characteristics) {
      if (wanted(characteristicUUIDs, characteristic.object->uuid())) found.push_back(characteristic.object);
    }
    // Replaces the service's list, unlike service discovery, which adds up: asking for A and then
    // for B leaves only B.
    service->setCharacteristics(std::move(found));
    delegate.didDiscoverCharacteristicsFor(self, service, std::nullopt);
  });
}

void SimulatedPeripheral::discoverDescriptors(const std::shared_ptr<Characteristic>& characteristic) {
  if (state_ != PeripheralState::connected || !characteristicNode(characteristic.get())) return;
  answer(0, [characteristic](SimulatedPeripheral& self, PeripheralDelegate& delegate) {
    CharacteristicNode* node = self.characteristicNode(characteristic.get());
    if (node->world->descriptorsError) {
      delegate.didDiscoverDescriptorsFor(self, characteristic, attributeError(*node->world->descriptorsError));
      return;
    }
    std::vector<std::shared_ptr<Descriptor>> found;
    // There is no filter for descriptors, so the whole set is handed out each time.
    for (const auto& descriptor : node->descriptors) found.push_back(descriptor.object);
    characteristic->setDescriptors(std::move(found));
    delegate.didDiscoverDescriptorsFor(self, characteristic, std::nullopt);
  });
}

void SimulatedPeripheral::readRSSI() {
  if (state_ != PeripheralState::connected) return;
  answer(world_.rssiDelayMs, [](SimulatedPeripheral& self, PeripheralDelegate& delegate) {
    std::optional<BluetoothError> error;
    if (self.world_.rssiError) error = attributeError(*self.world_.rssiError);
    // The described strength is passed along even when there is an error, so the delegate has to
    // look at the error first.
    delegate.didReadRSSI(self, self.world_.rssi, error);
  });
}

void SimulatedPeripheral::readValue(const std::shared_ptr<Characteristic>& characteristic) {
  CharacteristicNode* node = characteristicNode(characteristic.get());
  if (state_ != PeripheralState::connected || !node) return;
  answer(node->world->delayMs, [characteristic](SimulatedPeripheral& self, PeripheralDelegate& delegate) {
    CharacteristicNode* node = self.characteristicNode(characteristic.get());
    // The checks run in a fixed order: a missing read property wins over a scripted error, and
    // both leave the client's value untouched.
    if (!(node->world->properties & Property::read)) {
      delegate.didUpdateValueFor(self, characteristic, BluetoothError(BluetoothErrorCode::readNotPermitted));
    } else if (node->world->readError) {
      delegate.didUpdateValueFor(self, characteristic, attributeError(*node->world->readError));
    } else {
      // The server value is taken when the answer is delivered and not when the read was asked
      // for, so a write that lands during the delay shows up in the result.
      characteristic->setValue(node->serverValue);
      delegate.didUpdateValueFor(self, characteristic, std::nullopt);
    }
  });
}

void SimulatedPeripheral::readValue(const std::shared_ptr<Descriptor>& descriptor) {
  CharacteristicNode* owner = nullptr;
  DescriptorNode* node = descriptorNode(descriptor.get(), &owner);
  if (state_ != PeripheralState::connected || !node) return;
  // Descriptors have no properties to check, so only a scripted error can make this read fail.
  answer(node->world->delayMs, [descriptor](SimulatedPeripheral& self, PeripheralDelegate& delegate) {
    CharacteristicNode* owner = nullptr;
    DescriptorNode* node = self.descriptorNode(descriptor.get(), &owner);
    if (node->world->readError) {
      delegate.didUpdateValueFor(self, descriptor, attributeError(*node->world->readError));
      return;
    }
    descriptor->setValue(node->serverValue);
    delegate.didUpdateValueFor(self, descriptor, std::nullopt);
  });
}

void SimulatedPeripheral::writeValue(const foundation::Data& value, const std::shared_ptr<Characteristic>& characteristic,
                                     WriteType type) {
  CharacteristicNode* node = characteristicNode(characteristic.get());
  if (state_ != PeripheralState::connected || !node) return;
  // Takes effect inside the call, without the delay, the scripted write error or a delegate event.
  // A confirmed write that is still waiting out its delay therefore lands after this one.
  if (type == WriteType::withoutResponse) {
    // Unconfirmed: a characteristic that does not take such writes drops them silently.
    if (!(node->world->properties & Property::writeWithoutResponse)) return;
    node->serverValue = value;
    reportWrite(*node, nullptr, value, WriteType::withoutResponse);
    return;
  }
  answer(node->world->delayMs, [characteristic, value](SimulatedPeripheral& self, PeripheralDelegate& delegate) {
    CharacteristicNode* node = self.characteristicNode(characteristic.get());
    if (!(node->world->properties & Property::write)) {
      delegate.didWriteValueFor(self, characteristic, BluetoothError(BluetoothErrorCode::writeNotPermitted));
    } else if (node->world->writeError) {
      delegate.didWriteValueFor(self, characteristic, attributeError(*node->world->writeError));
    } else {
      // The value is stored and reported to the radio before the delegate hears, so a delegate
      // that reacts to the event finds the write done. The value in the client's object stays as
      // it was until a read or a notification brings the new one.
      node->serverValue = value;
      self.reportWrite(*node, nullptr, value, WriteType::withResponse);
      delegate.didWriteValueFor(self, characteristic, std::nullopt);
    }
  });
}

void SimulatedPeripheral::writeValue(const foundation::Data& value, const std::shared_ptr<Descriptor>& descriptor) {
  CharacteristicNode* owner = nullptr;
  DescriptorNode* node = descriptorNode(descriptor.get(), &owner);
  if (state_ != PeripheralState::connected || !node) return;
  answer(node->world->delayMs, [descriptor, value](SimulatedPeripheral& self, PeripheralDelegate& delegate) {
    CharacteristicNode* owner = nullptr;
    DescriptorNode* node = self.descriptorNode(descriptor.get(), &owner);
    if (node->world->writeError) {
      delegate.didWriteValueFor(self, descriptor, attributeError(*node->world->writeError));
      return;
    }
    // Descriptor values are typed, so the raw bytes are wrapped in a Value.
    node->serverValue = foundation::Value(value);
    self.reportWrite(*owner, node, value, WriteType::withResponse);
    delegate.didWriteValueFor(self, descriptor, std::nullopt);
  });
}

void SimulatedPeripheral::setNotifyValue(bool enabled, const std::shared_ptr<Characteristic>& characteristic) {
  CharacteristicNode* node = characteristicNode(characteristic.get());
  if (state_ != PeripheralState::connected || !node) return;
  answer(node->world->delayMs, [enabled, characteristic](SimulatedPeripheral& self, PeripheralDelegate& delegate) {
    CharacteristicNode* node = self.characteristicNode(characteristic.get());
    const std::uint32_t properties = node->world->properties;
    // One of the two properties is enough. Without either, turning notifications off is refused
    // just like turning them on.
    if (!(properties & (Property::notify | Property::indicate))) {
      delegate.didUpdateNotificationStateFor(self, characteristic,
                                             BluetoothError(BluetoothErrorCode::operationNotSupported));
      return;
    }
    if (node->world->notifyError) {
      delegate.didUpdateNotificationStateFor(self, characteristic, attributeError(*node->world->notifyError));
      return;
    }
    characteristic->setNotifying(enabled);
    for (auto& descriptor : node->descriptors) {
      if (descriptor.object->uuid() != kClientCharacteristicConfiguration) continue;
      // Off gives 0, a characteristic with notify gives 1 and one with only indicate gives 2. With
      // both properties, notify wins and the result is 1.
      const std::int64_t bits = !enabled ? 0 : (properties & Property::notify) ? 1 : 2;
      descriptor.serverValue = foundation::Value(bits);
    }
    // Raised on every change, so the ticks of an earlier stream stop, and enabling twice does not
    // leave two streams running. It has to come before startStream, whose timer captures the new
    // number.
    ++node->stream;
    if (enabled) self.startStream(*node);
    delegate.didUpdateNotificationStateFor(self, characteristic, std::nullopt);
  });
}

// The MTU comes from the world description, so the answer is the same before and during a link.
std::size_t SimulatedPeripheral::maximumWriteValueLength(WriteType type) const {
  return maximumWriteLength(type, world_.mtu);
}

void SimulatedPeripheral::startStream(CharacteristicNode& node) {
  // The check for an empty list also protects streamTick, which takes a remainder by the number of
  // values.
  if (!node.world->notifications || node.world->notifications->values.empty()) return;
  // The first value comes one interval from now. `nextValue` is not reset, so a stream that is
  // started again goes on where the last one stopped.
  node.nextTick = dispatch::Clock::shared().now() + dispatch::durationFromSeconds(node.world->notifications->intervalMs / 1000.0);
  scheduleTick(node);
}

// Finds the node's position by its address and gives the timer indices instead of a reference.
// `node` must be the element in `tree_` itself; for a copy nothing would be scheduled.
void SimulatedPeripheral::scheduleTick(CharacteristicNode& node) {
  for (std::size_t s = 0; s < tree_.size(); ++s) {
    for (std::size_t c = 0; c < tree_[s].characteristics.size(); ++c) {
      if (&tree_[s].characteristics[c] != &node) continue;
      dispatch::DispatchQueue::main().asyncAfter(node.nextTick, [weakSelf = weak_from_this(), s, c, stream = node.stream,
                                                                 link = link_] {
        auto self = weakSelf.lock();
        if (self && self->link_ == link) self->streamTick(s, c, stream);
      });
      return;
    }
  }
}

// Ticks keep to the interval counted from the first; a tick that runs late sends the values that fell
// due meanwhile at once (a few per task), as a link delivers several notifications in one event.
void SimulatedPeripheral::streamTick(std::size_t service, std::size_t characteristic, std::uint64_t stream) {
  // Limits the values sent in one task, so that catching up after a long stall does not hold up
  // the main queue. After the 64th value the next tick is scheduled even if it is already due, and
  // the rest follows in later tasks.
  constexpr int kBurst = 64;
  for (int sent = 1;; ++sent) {
    CharacteristicNode& node = tree_[service].characteristics[characteristic];
    // Checked again before each value, because the delegate may have ended the link or changed the
    // subscription during the burst.
    if (state_ != PeripheralState::connected || node.stream != stream || !node.object->isNotifying()) return;
    const auto& notifications = *node.world->notifications;
    // The values repeat in a cycle: with three of them the indices go 0, 1, 2 and back to 0.
    node.serverValue = notifications.values[node.nextValue++ % notifications.values.size()];
    node.object->setValue(node.serverValue);
    // Counts on from the planned time and not from now, so delays do not add up. With a 10 ms
    // interval, a tick due at 100 that runs at 135 sends the values for 100, 110, 120 and 130,
    // then schedules 140.
    node.nextTick += dispatch::durationFromSeconds(notifications.intervalMs / 1000.0);
    const bool alsoDue = sent < kBurst && node.nextTick <= dispatch::Clock::shared().now();
    // The next tick is queued before the delegate hears, so a delegate that ends the link stops it.
    if (!alsoDue) scheduleTick(node);
    if (auto delegate = delegate_.lock()) delegate->didUpdateValueFor(*this, node.object, std::nullopt);
    if (!alsoDue) return;
  }
}

// Changes a value from the peripheral's side. True means that the characteristic exists, even if
// nobody was notified; the first match in tree order is used.
bool SimulatedPeripheral::sendValue(const UUID& service, const UUID& characteristic, foundation::Data value) {
  for (auto& serviceNode : tree_) {
    if (serviceNode.object->uuid() != service) continue;
    for (auto& node : serviceNode.characteristics) {
      if (node.object->uuid() != characteristic) continue;
      // Copied and not moved, because the notification below still needs the value. A later read
      // sees it even when there is no link or subscription now.
      node.serverValue = value;
      if (state_ == PeripheralState::connected && node.object->isNotifying()) {
        node.object->setValue(std::move(value));
        // The delegate is called directly, within the caller's task, and not through `answer`.
        if (auto delegate = delegate_.lock()) delegate->didUpdateValueFor(*this, node.object, std::nullopt);
      }
      return true;
    }
  }
  return false;
}

void SimulatedPeripheral::reportWrite(const CharacteristicNode& node, const DescriptorNode* descriptor,
                                      const foundation::Data& value, WriteType type) const {
  auto radio = radio_.lock();
  // With the radio gone the write goes unreported, but the value stored by the caller stands.
  if (!radio) return;
  WriteReport write{world_.id, node.service->uuid, node.world->uuid, std::nullopt, value, type};
  // Filled in only for descriptor writes, which lets the receiver tell them from writes to the
  // characteristic itself.
  if (descriptor) write.descriptor = descriptor->world->uuid;
  radio->reportWrite(write);
}

// --- Link -----------------------------------------------------------------------------------------------

void SimulatedPeripheral::connectFrom(const std::shared_ptr<SimulatedCentralManager>& central) {
  switch (state_) {
    case PeripheralState::connected:
      // The latest central takes over an existing link and is told that it is connected; the one
      // before it gets no event.
      owner_ = central;
      central->deliverConnected(shared_from_this());
      return;
    case PeripheralState::connecting:
      // Only the owner changes. The attempt already under way will report to whichever central
      // owns it when it completes.
      owner_ = central;
      return;
    case PeripheralState::disconnecting:
      // Ignored without an event: a central has to wait for the disconnection before it connects
      // again.
      return;
    case PeripheralState::disconnected:
      break;
  }
  state_ = PeripheralState::connecting;
  owner_ = central;
  ++link_;
  // The peripheral then stays in `connecting` until the attempt is cancelled, the adapter goes
  // down or its central is gone.
  if (world_.connect.never) return;
  later(world_.connect.delayMs, [weakSelf = weak_from_this(), link = link_] {
    auto self = weakSelf.lock();
    if (!self || self->link_ != link || self->state_ != PeripheralState::connecting) return;
    // Read when the attempt completes, so a central that took over in the meantime gets the
    // result.
    auto central = self->owner();
    if (self->world_.connect.error) {
      self->state_ = PeripheralState::disconnected;
      if (central) {
        central->deliverFailedToConnect(self, BluetoothError(BluetoothErrorCode::connectionFailed, *self->world_.connect.error));
      }
      return;
    }
    self->state_ = PeripheralState::connected;
    if (central) central->deliverConnected(self);
  });
}

void SimulatedPeripheral::cancelFrom(const SimulatedCentralManager& central) {
  auto current = owner();
  // Only the owner may end the link. An expired owner gives null, which never equals the address
  // of `central`, so `current` is valid from here on.
  if (current.get() != &central) return;
  if (state_ == PeripheralState::connecting) {
    // `current` was taken beforehand because endLink clears the owner. Cancelling an attempt
    // reports a disconnection without an error, not a failed connection.
    endLink();
    current->deliverDisconnected(shared_from_this(), std::nullopt);
    return;
  }
  if (state_ != PeripheralState::connected) return;
  state_ = PeripheralState::disconnecting;
  // Drops the answers still outstanding at once, although the central hears of the disconnection
  // only after the delay. The timer below captures the new number.
  ++link_;
  for (auto& service : tree_) {
    // Stops the ticks already, while the characteristics go on showing as notifying until endLink.
    for (auto& node : service.characteristics) ++node.stream;
  }
  // The link then stays in `disconnecting` until `drop`, adapterDown or releaseOrphanedLink ends
  // it.
  if (world_.disconnect.never) return;
  later(world_.disconnect.delayMs, [weakSelf = weak_from_this(), link = link_] {
    auto self = weakSelf.lock();
    if (!self || self->link_ != link || self->state_ != PeripheralState::disconnecting) return;
    auto central = self->owner();
    // The central is fetched before this and told after it, so by the time it hears, the state is
    // `disconnected` and the subscriptions are cleared.
    self->endLink();
    std::optional<BluetoothError> error;
    if (self->world_.disconnect.error) error = BluetoothError(BluetoothErrorCode::unknown, *self->world_.disconnect.error);
    if (central) central->deliverDisconnected(self, error);
  });
}

// Ends the link from the far side. An attempt that is still connecting is left alone, and false
// tells the caller that there was no link to lose.
bool SimulatedPeripheral::drop(std::optional<std::string> error) {
  if (state_ != PeripheralState::connected && state_ != PeripheralState::disconnecting) return false;
  auto central = owner();
  endLink();
  if (central) {
    // The central gets a linkLost error in either case; the text only replaces its default
    // message. A link that was already disconnecting is reported this way too, and the pending
    // disconnect timer then finds its number stale.
    central->deliverDisconnected(shared_from_this(), error ? BluetoothError(BluetoothErrorCode::linkLost, *error)
                                                           : BluetoothError(BluetoothErrorCode::linkLost));
  }
  return true;
}

void SimulatedPeripheral::adapterDown() {
  if (state_ == PeripheralState::disconnected) return;
  // Saved first, because endLink overwrites the state and the kind of event depends on it: an
  // attempt is reported as failed, a link as disconnected.
  const bool wasConnecting = state_ == PeripheralState::connecting;
  auto central = owner();
  endLink();
  if (!central) return;
  if (wasConnecting) {
    central->deliverFailedToConnect(shared_from_this(), BluetoothError(BluetoothErrorCode::notPoweredOn));
  } else {
    central->deliverDisconnected(shared_from_this(), BluetoothError(BluetoothErrorCode::notPoweredOn));
  }
}

void SimulatedPeripheral::releaseOrphanedLink() {
  // Sends no event, since the central that would receive it no longer exists.
  if (state_ != PeripheralState::disconnected && owner_.expired()) endLink();
}

// The link is gone: pending answers and notification streams end with it, and subscriptions lapse.
void SimulatedPeripheral::endLink() {
  // Discovery marks and server values are not reset here, so they carry over to the next link.
  state_ = PeripheralState::disconnected;
  owner_.reset();
  // Makes outstanding answers, ticks and connect or disconnect timers stale, even if a new link
  // comes up before they fire.
  ++link_;
  for (auto& service : tree_) {
    for (auto& node : service.characteristics) {
      ++node.stream;
      node.object->setNotifying(false);
      for (auto& descriptor : node.descriptors) {
        if (descriptor.object->uuid() == kClientCharacteristicConfiguration) {
          // Matches the cleared subscription, so reading this descriptor on the next link gives 0
          // until notifications are turned on again.
          descriptor.serverValue = foundation::Value(std::int64_t{0});
        }
      }
    }
  }
}

}  // namespace tideway::platform::bluetooth::sim
