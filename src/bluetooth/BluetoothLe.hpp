#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bluetooth/DeviceManager.hpp"
#include "host/PluginBase.hpp"
#include "platform/bluetooth/AdvertisementData.hpp"
#include "platform/bluetooth/UUID.hpp"

namespace tideway::bluetooth {

class Device;

// The plugin through which the web application uses the machine as a Bluetooth LE central ("BluetoothLe").
// It owns the current DeviceManager (a new one per "initialize") and the registry of every peripheral
// it handed out. Method bodies run on the main queue, like everything Bluetooth.
class BluetoothLe : public host::PluginBase {
 public:
  using PluginCall = host::PluginCall;
  using UUID = platform::bluetooth::UUID;

  BluetoothLe();

  void load() override;

  // The method table, in its order.
  void initialize(const PluginCall& call);
  void isEnabled(const PluginCall& call);
  void requestEnable(const PluginCall& call);
  void enable(const PluginCall& call);
  void disable(const PluginCall& call);
  void startEnabledNotifications(const PluginCall& call);
  void stopEnabledNotifications(const PluginCall& call);
  void isLocationEnabled(const PluginCall& call);
  void openLocationSettings(const PluginCall& call);
  void openBluetoothSettings(const PluginCall& call);
  void openAppSettings(const PluginCall& call);
  void setDisplayStrings(const PluginCall& call);
  void requestDevice(const PluginCall& call);  // BluetoothLeScanning.cpp
  void requestLEScan(const PluginCall& call);  // BluetoothLeScanning.cpp
  void stopLEScan(const PluginCall& call);     // BluetoothLeScanning.cpp
  void getDevices(const PluginCall& call);
  void discoverServices(const PluginCall& call);
  void getConnectedDevices(const PluginCall& call);
  void connect(const PluginCall& call);
  void createBond(const PluginCall& call);
  void isBonded(const PluginCall& call);
  void getBondedDevices(const PluginCall& call);
  void disconnect(const PluginCall& call);
  void getServices(const PluginCall& call);
  void getMtu(const PluginCall& call);
  void requestConnectionPriority(const PluginCall& call);
  void readRssi(const PluginCall& call);
  void read(const PluginCall& call);
  void write(const PluginCall& call);
  void writeWithoutResponse(const PluginCall& call);
  void readDescriptor(const PluginCall& call);
  void writeDescriptor(const PluginCall& call);
  void startNotifications(const PluginCall& call);
  void stopNotifications(const PluginCall& call);

  // Shared accessors. Each that can fail rejects the call itself and returns nothing.
  std::shared_ptr<Device> getDevice(const PluginCall& call, bool checkConnection);
  std::shared_ptr<Device> getOrCreateDevice(const std::shared_ptr<platform::bluetooth::Peripheral>& peripheral);
  std::optional<std::pair<UUID, UUID>> getCharacteristic(const PluginCall& call);
  std::optional<std::tuple<UUID, UUID, UUID>> getDescriptor(const PluginCall& call);
  // "services" as UUIDs (missing: none); text that is not a UUID rejects the call.
  std::optional<std::vector<UUID>> getServiceUUIDs(const PluginCall& call);
  DisplayStrings getDisplayStrings() const;

  // The JSON the web application receives.
  static json::JsonObject getBleDevice(const Device& device);
  static json::JsonObject getScanResult(const Device& device,  // BluetoothLeScanning.cpp
                                        const platform::bluetooth::AdvertisementData& advertisementData, int rssi);
  static json::JsonObject getManufacturerData(const platform::foundation::Data& data);  // BluetoothLeScanning.cpp
  static json::JsonObject getServiceData(  // BluetoothLeScanning.cpp
      const std::map<UUID, platform::foundation::Data>& serviceData);
  static json::JsonObject getProperties(const platform::bluetooth::Characteristic& characteristic);

 private:
  // Runs `method` on the main queue, where everything Bluetooth runs, keeping the plugin alive until then.
  host::PluginMethod onMainQueue(host::PluginMethod method);
  // The "Bluetooth LE not initialized." check.
  bool requireInitialized(const PluginCall& call);
  std::shared_ptr<BluetoothLe> self();

  std::shared_ptr<DeviceManager> deviceManager_;
  std::map<std::string, std::shared_ptr<Device>> deviceMap_;
  DisplayStrings displayStrings_;
};

}  // namespace tideway::bluetooth
