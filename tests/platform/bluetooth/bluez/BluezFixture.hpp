#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/Json.hpp"
#include "platform/bluetooth/bluez/BluezBackend.hpp"
#include "platform/dbus/Connection.hpp"
#include "support/BluetoothPluginHost.hpp"
#include "support/MockBluez.hpp"

namespace tideway::testing {

// The BluetoothLe plugin on the BlueZ backend, against BlueZ's mock on a private system bus (adapter
// hci0, address 00:01:02:03:04:05), on the manual clock. The world is changed through the mock over the
// backend's own connection, so each change has reached the backend when its call returns. Calls are
// made as the host makes them (BluetoothPluginHost).
class BluezFixture : public ::testing::Test, public BluetoothPluginHost {
 protected:
  static constexpr const char* kApplicationId = "org.tideway.test";
  static constexpr const char* kAdapter = "/org/bluez/hci0";
  static constexpr const char* kAdapterAddress = "00:01:02:03:04:05";

  void SetUp() override;
  void TearDown() override;

  // Before the backend: what BlueZ looks like when the application starts.
  virtual void prepareWorld() { addAdapter(); }
  void startBackend();
  void stopBackend();

  // --- The world (BlueZ's mock) ---
  platform::dbus::Reply callMock(const std::string& path, const std::string& interface, const std::string& method,
                                 GVariant* arguments);
  platform::dbus::Reply mock(const std::string& method, GVariant* arguments);  // org.bluez.Mock on "/"
  void addAdapter();
  // `properties` in GVariant text: "{'Name': <'HRM-1'>, 'RSSI': <int16 -60>}".
  std::string addDevice(const std::string& address, const std::string& properties = "@a{sv} {}");
  std::string addService(const std::string& device, int handle, const std::string& uuid);
  std::string addCharacteristic(const std::string& service, int handle, const std::string& uuid,
                                const std::string& flags, const std::string& value = "[]",
                                const std::string& extra = "@a{sv} {}");
  std::string addDescriptor(const std::string& characteristic, int handle, const std::string& uuid,
                            const std::string& value);
  void setBehaviour(const std::string& path, const std::string& behaviour);
  void updateProperties(const std::string& path, const std::string& interface, const std::string& properties);
  void notify(const std::string& characteristic, const std::string& bytes);
  // (value as hexadecimal text, write type) of every write the mock took.
  std::vector<std::pair<std::string, std::string>> writesTo(const std::string& path);
  // The argument of the adapter's last SetDiscoveryFilter, as GVariant text.
  std::string discoveryFilter();
  bool discovering();

  // --- The plugin ---
  void settle() override;
  std::string deviceIdOf(const std::string& address) const;
  // initialize, then a scan that finds `address`, so the plugin knows its id (the scan's events are
  // dropped).
  std::string knownDevice(const std::string& address);
  // knownDevice, then connect (the device needs a service for the connection to complete).
  std::string connectedDevice(const std::string& address);

  std::unique_ptr<MockBluez> world;
  std::shared_ptr<platform::dbus::Connection> bus;
  std::shared_ptr<platform::bluetooth::bluez::BluezBackend> backend;
  platform::bluetooth::bluez::BluezSettings settings;
};

// The hexadecimal text of a GVariant "ay" given as text ("[0x0a, 0x01]" → "0a01").
std::string hexOf(const std::string& bytesText);

}  // namespace tideway::testing
