#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/bluez/BluezBackend.hpp"
#include "platform/bluetooth/sim/World.hpp"
#include "support/BluetoothWorld.hpp"

namespace tideway::testing {

// The world in BlueZ's mock (python3-dbusmock's bluez5 template with support/bluez_gatt.py) on a
// private system bus, with the BlueZ backend over it. One bus and mock serve every world of a test
// program; each world has an adapter of its own address, which its backend is set to, so that no world
// sees another. From the world file it makes a BlueZ device for every peripheral BlueZ would know (a
// known or an advertising one) with its advertisement, and the device's GATT objects with their values,
// flags and refusals. Commands go to the mock over the backend's own connection, so their effects have
// reached the backend when the mock answers; settling waits for the backend's calls in flight, each
// with a short time-out of its own, so a mock that stops answering cannot hold a test for long.
//
// What BlueZ has no words for is left out: the world's times (advertising intervals, link and answer
// delays, notification streams), error texts (BlueZ's refusals read as the backend's own texts), failed
// characteristic or descriptor discovery, and the encryption-required properties. A failed service
// discovery is a link whose services never resolve; a link that never comes up, or never goes down when
// asked, is a call BlueZ answers and nothing follows. A peripheral that advertises is in BlueZ's cache
// from the start (BlueZ has heard it), so lookups find it even when the world says it is not known.
class BluezMockWorld : public BluetoothWorld {
 public:
  static constexpr const char* kApplicationId = "org.tideway.test";

  // Nothing, and a failed test, when the text is no world, the mock cannot start, or BlueZ cannot show
  // the world's adapter: it reports one state, once its objects are read (poweredOn, poweredOff,
  // unsupported or unauthorized), and has no unknown or resetting state.
  static std::unique_ptr<BluetoothWorld> make(const std::string& worldJson);

  BluezMockWorld(platform::bluetooth::sim::World world, int number);
  ~BluezMockWorld() override;
  BluezMockWorld(const BluezMockWorld&) = delete;
  BluezMockWorld& operator=(const BluezMockWorld&) = delete;

  // poweredOn, poweredOff and unsupported (the adapter goes; poweredOn brings it back); BlueZ has no
  // other state to be put in, so another fails the test.
  void setAdapterState(platform::bluetooth::ManagerState state) override;
  void dropLink(const platform::bluetooth::UUID& peripheral) override;
  void sendValue(const platform::bluetooth::UUID& peripheral, const platform::bluetooth::UUID& service,
                 const platform::bluetooth::UUID& characteristic, platform::foundation::Data value) override;
  std::vector<WrittenValue> writes() const override;
  std::shared_ptr<platform::bluetooth::Peripheral> peripheral(const platform::bluetooth::UUID& id) override;
  platform::bluetooth::UUID identifier(const platform::bluetooth::UUID& peripheral) const override;
  void settle() override;

 private:
  // The world's names of a BlueZ attribute object.
  struct AttributeName {
    platform::bluetooth::UUID peripheral;
    platform::bluetooth::UUID service;
    platform::bluetooth::UUID characteristic;
    std::optional<platform::bluetooth::UUID> descriptor;
  };

  void start(platform::bluetooth::ManagerState state);
  void addAdapter(bool powered);
  void removeAdapter();
  void addDevice(const platform::bluetooth::sim::WorldPeripheral& peripheral);
  void addCharacteristic(const std::string& servicePath, int& handle, const AttributeName& name,
                         const platform::bluetooth::sim::WorldCharacteristic& characteristic, int mtu);
  void addDescriptor(const std::string& characteristicPath, int handle, AttributeName name,
                     const platform::bluetooth::sim::WorldDescriptor& descriptor);
  void refuse(const std::string& path, const char* method, const std::optional<std::string>& error);
  // A method of the mock on "/"; a failed test when it refuses or does not answer in time.
  platform::dbus::Reply callMock(const char* method, GVariant* arguments, const char* interface = "org.bluez.Mock") const;
  // Nothing, and a failed test, when the world has no such peripheral.
  std::optional<std::size_t> indexOf(const platform::bluetooth::UUID& peripheral) const;
  std::string deviceAddress(std::size_t index) const;
  std::string devicePath(std::size_t index) const;

  platform::bluetooth::sim::World world_;
  std::string adapterName_;
  std::string adapterAddress_;
  bool adapterPresent_ = false;
  std::map<std::string, AttributeName> attributes_;  // by object path, while the adapter is there
  std::shared_ptr<platform::dbus::Connection> bus_;
  std::shared_ptr<platform::bluetooth::bluez::BluezBackend> backend_;
};

}  // namespace tideway::testing
