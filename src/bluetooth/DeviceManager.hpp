#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/DeviceListMode.hpp"
#include "bluetooth/ResultCallback.hpp"
#include "bluetooth/ScanFilters.hpp"
#include "platform/bluetooth/CentralManager.hpp"
#include "platform/dispatch/DispatchWorkItem.hpp"
#include "platform/ui/ViewController.hpp"

namespace tideway::platform::ui {
class AlertController;
}

namespace tideway::bluetooth {

class Device;
class DeviceListView;

using DisplayStrings = std::map<std::string, std::string>;
// Receives the accepted reports of a scan without a chooser.
using ScanResultCallback = std::function<void(const std::shared_ptr<platform::bluetooth::Peripheral>& peripheral,
                                              const platform::bluetooth::AdvertisementData& advertisementData,
                                              int rssi)>;
using StateReceiver = std::function<void(bool enabled)>;

// The plugin's view of the central role: adapter state and its changes, scanning with the device
// chooser, and bringing links up and down. Every request is answered through a ResultCallback
// registered under a text key. Created by the plugin's "initialize" (one per call), it owns the
// platform central and is its delegate; main thread only.
class DeviceManager : public platform::bluetooth::CentralManagerDelegate,
                      public std::enable_shared_from_this<DeviceManager> {
 public:
  // Creates the manager and its central; `callback` is answered under "initialize" by the first
  // decisive state report.
  static std::shared_ptr<DeviceManager> make(std::shared_ptr<platform::ui::ViewController> viewController,
                                             DisplayStrings displayStrings, ResultCallback callback);
  ~DeviceManager() override;
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  void setDisplayStrings(DisplayStrings displayStrings);
  void centralManagerDidUpdateState(platform::bluetooth::CentralManager& central) override;
  bool isEnabled() const;
  void registerStateReceiver(StateReceiver receiver);
  void unregisterStateReceiver();
  void emitState(bool enabled);

  // Scanning and discovery (DeviceManagerScanning.cpp).
  void startScanning(std::vector<platform::bluetooth::UUID> serviceUUIDs, std::optional<std::string> name,
                     std::optional<std::string> namePrefix,
                     std::optional<std::vector<ManufacturerDataFilter>> manufacturerDataFilters,
                     std::optional<std::vector<ServiceDataFilter>> serviceDataFilters, bool allowDuplicates,
                     DeviceListMode deviceListMode, std::optional<double> scanDuration, ResultCallback callback,
                     ScanResultCallback scanResultCallback);
  void stopScan();
  void didDiscover(platform::bluetooth::CentralManager& central,
                   const std::shared_ptr<platform::bluetooth::Peripheral>& peripheral,
                   const platform::bluetooth::AdvertisementData& advertisementData, int rssi) override;
  // The device chooser (DeviceManagerScanning.cpp).
  void showDeviceList();
  void showDeviceListAlert();
  void showDeviceListView();

  std::vector<std::shared_ptr<platform::bluetooth::Peripheral>> getDevices(
      const std::vector<platform::bluetooth::UUID>& identifiers);
  std::vector<std::shared_ptr<platform::bluetooth::Peripheral>> getConnectedDevices(
      const std::vector<platform::bluetooth::UUID>& serviceUUIDs);

  // Connection control.
  void connect(const std::shared_ptr<Device>& device, double connectionTimeout, ResultCallback callback);
  void didConnect(platform::bluetooth::CentralManager& central,
                  const std::shared_ptr<platform::bluetooth::Peripheral>& peripheral) override;
  void didFailToConnect(platform::bluetooth::CentralManager& central,
                        const std::shared_ptr<platform::bluetooth::Peripheral>& peripheral,
                        const std::optional<platform::bluetooth::BluetoothError>& error) override;
  void setOnDisconnected(const std::shared_ptr<Device>& device, ResultCallback callback);
  void cancelConnect(const std::shared_ptr<Device>& device);
  void disconnect(const std::shared_ptr<Device>& device, double timeout, ResultCallback callback);
  void didDisconnectPeripheral(platform::bluetooth::CentralManager& central,
                               const std::shared_ptr<platform::bluetooth::Peripheral>& peripheral,
                               const std::optional<platform::bluetooth::BluetoothError>& error) override;

  std::shared_ptr<platform::bluetooth::Peripheral> getPeripheral(const std::string& deviceId) const;

  // Ends every request still pending (the plugin replaced this manager), rejecting each with `message`;
  // the disconnection watches are dropped.
  void rejectPendingRequests(const std::string& message);

 private:
  DeviceManager() = default;

  void resolve(const std::string& key, const std::string& message);
  void reject(const std::string& key, const std::string& message);
  void setTimeout(const std::string& key, const std::string& message, double timeout);
  void setConnectionTimeout(const std::string& key, const std::string& message, const std::shared_ptr<Device>& device,
                            double timeout);
  // The chooser steps that discovery and stopScan schedule (DeviceManagerScanning.cpp).
  void addDeviceListEntry(const std::shared_ptr<platform::bluetooth::Peripheral>& peripheral,
                          const std::string& deviceId);
  void updateDeviceListTitle();
  std::function<void()> selectionHandler(const std::string& deviceId);
  std::function<void()> cancellationHandler();
  std::string displayString(const std::string& key) const;
  void dismissEarlierChooser();
  void endRequestWithoutChooser();

  std::shared_ptr<platform::bluetooth::CentralManager> centralManager_;
  std::shared_ptr<platform::ui::ViewController> viewController_;
  DisplayStrings displayStrings_;
  CallbackMap callbackMap_;
  ScanResultCallback scanResultCallback_;
  StateReceiver stateReceiver_;
  TimeoutMap timeoutMap_;
  std::weak_ptr<platform::dispatch::DispatchWorkItem> stopScanWorkItem_;  // owned by the clock, like time-outs
  std::shared_ptr<platform::ui::AlertController> alertController_;
  std::shared_ptr<DeviceListView> deviceListView_;
  std::map<std::string, std::shared_ptr<platform::bluetooth::Peripheral>> discoveredPeripherals_;
  std::optional<std::string> deviceNameFilter_;
  std::optional<std::string> deviceNamePrefixFilter_;
  DeviceListMode deviceListMode_ = DeviceListMode::none;
  bool allowDuplicates_ = false;
  std::optional<std::vector<ManufacturerDataFilter>> manufacturerDataFilters_;
  std::optional<std::vector<ServiceDataFilter>> serviceDataFilters_;
  // A chooser-mode scan that no presenting view controller shows: its request ends when the scan stops.
  bool waitingWithoutChooser_ = false;
};

// The device id of a peripheral: its identifier in upper-case 8-4-4-4-12 text.
std::string deviceIdOf(const platform::bluetooth::Peripheral& peripheral);

}  // namespace tideway::bluetooth
