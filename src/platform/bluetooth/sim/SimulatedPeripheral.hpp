#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/bluetooth/Peripheral.hpp"
#include "platform/bluetooth/sim/World.hpp"
#include "platform/dispatch/Clock.hpp"

namespace tideway::platform::bluetooth::sim {

class SimulatedCentralManager;
class SimulatedRadio;

// Implements one virtual peripheral of the world: its link (which central holds it) and its GATT
// server (values, errors, delays, notification streams). The radio owns one per world peripheral and
// every central sees that same object.
class SimulatedPeripheral : public Peripheral, public std::enable_shared_from_this<SimulatedPeripheral> {
 public:
  SimulatedPeripheral(WorldPeripheral world, std::weak_ptr<SimulatedRadio> radio);
  SimulatedPeripheral(const SimulatedPeripheral&) = delete;
  SimulatedPeripheral& operator=(const SimulatedPeripheral&) = delete;

  const UUID& identifier() const override { return world_.id; }
  std::optional<std::string> name() const override { return world_.name; }
  PeripheralState state() const override { return state_; }
  std::optional<std::vector<std::shared_ptr<Service>>> services() const override;
  void setDelegate(std::weak_ptr<PeripheralDelegate> delegate) override { delegate_ = std::move(delegate); }
  void discoverServices(const std::optional<std::vector<UUID>>& serviceUUIDs) override;
  void discoverCharacteristics(const std::optional<std::vector<UUID>>& characteristicUUIDs,
                               const std::shared_ptr<Service>& service) override;
  void discoverDescriptors(const std::shared_ptr<Characteristic>& characteristic) override;
  void readRSSI() override;
  void readValue(const std::shared_ptr<Characteristic>& characteristic) override;
  void readValue(const std::shared_ptr<Descriptor>& descriptor) override;
  void writeValue(const foundation::Data& value, const std::shared_ptr<Characteristic>& characteristic,
                  WriteType type) override;
  void writeValue(const foundation::Data& value, const std::shared_ptr<Descriptor>& descriptor) override;
  void setNotifyValue(bool enabled, const std::shared_ptr<Characteristic>& characteristic) override;
  std::size_t maximumWriteValueLength(WriteType type) const override;

  // Radio side, main thread.
  const WorldPeripheral& world() const { return world_; }
  void connectFrom(const std::shared_ptr<SimulatedCentralManager>& central);
  void cancelFrom(const SimulatedCentralManager& central);
  // The peripheral ends the link on its side; false when there was none.
  bool drop(std::optional<std::string> error);
  void adapterDown();
  void releaseOrphanedLink();
  // The peripheral's own new value for a characteristic; false when it has no such characteristic.
  bool sendValue(const UUID& service, const UUID& characteristic, foundation::Data value);

 private:
  struct DescriptorNode {
    const WorldDescriptor* world;
    std::shared_ptr<Descriptor> object;
    std::optional<foundation::Value> serverValue;
  };
  struct CharacteristicNode {
    const WorldCharacteristic* world;
    const WorldService* service;
    std::shared_ptr<Characteristic> object;
    std::optional<foundation::Data> serverValue;
    std::vector<DescriptorNode> descriptors;
    std::uint64_t stream = 0;  // which notification stream runs; stale ticks check it
    std::size_t nextValue = 0;
    dispatch::TimePoint nextTick{};  // when the next value falls due
  };
  struct ServiceNode {
    const WorldService* world;
    std::shared_ptr<Service> object;
    bool discovered = false;
    std::vector<CharacteristicNode> characteristics;
  };

  void buildTree();
  ServiceNode* serviceNode(const Service* service);
  CharacteristicNode* characteristicNode(const Characteristic* characteristic);
  DescriptorNode* descriptorNode(const Descriptor* descriptor, CharacteristicNode** owner);
  // Runs `event` after `delayMs` while the same link is still up.
  void answer(double delayMs, std::function<void(SimulatedPeripheral&, PeripheralDelegate&)> event);
  void endLink();
  void startStream(CharacteristicNode& node);
  void scheduleTick(CharacteristicNode& node);
  void streamTick(std::size_t service, std::size_t characteristic, std::uint64_t stream);
  void reportWrite(const CharacteristicNode& node, const DescriptorNode* descriptor, const foundation::Data& value,
                   WriteType type) const;
  std::shared_ptr<SimulatedCentralManager> owner() const { return owner_.lock(); }

  const WorldPeripheral world_;
  std::weak_ptr<SimulatedRadio> radio_;
  std::weak_ptr<PeripheralDelegate> delegate_;
  PeripheralState state_ = PeripheralState::disconnected;
  std::weak_ptr<SimulatedCentralManager> owner_;
  std::uint64_t link_ = 0;  // which link (or attempt) is current; stale answers check it
  bool servicesDiscovered_ = false;
  std::vector<ServiceNode> tree_;
};

}  // namespace tideway::platform::bluetooth::sim
