#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/bluetooth/CentralManager.hpp"
#include "platform/dbus/Connection.hpp"

namespace tideway::platform::bluetooth::bluez {

class BluezBackend;
class BluezPeripheral;

// Implements the central over BlueZ; made by BluezBackend::makeCentralManager. A scan is BlueZ
// discovery with this scan's filter; every advertisement update BlueZ reports while it runs becomes a
// discovery report. Main thread; every event reaches the delegate on the main queue.
class BluezCentralManager : public CentralManager, public std::enable_shared_from_this<BluezCentralManager> {
 public:
  BluezCentralManager(std::shared_ptr<BluezBackend> backend, std::weak_ptr<CentralManagerDelegate> delegate);
  ~BluezCentralManager() override;
  BluezCentralManager(const BluezCentralManager&) = delete;
  BluezCentralManager& operator=(const BluezCentralManager&) = delete;

  ManagerState state() const override { return state_; }
  bool isScanning() const override { return scanning_; }
  void scanForPeripherals(const std::vector<UUID>& serviceUUIDs, const ScanOptions& options) override;
  void stopScan() override;
  void connect(const std::shared_ptr<Peripheral>& peripheral) override;
  void cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) override;
  std::vector<std::shared_ptr<Peripheral>> retrievePeripherals(const std::vector<UUID>& identifiers) override;
  std::vector<std::shared_ptr<Peripheral>> retrieveConnectedPeripherals(const std::vector<UUID>& serviceUUIDs) override;

  // Backend side, main thread.
  void adapterChanged(ManagerState state);
  // BlueZ reported something of a device's advertisement (a new device, or changed properties).
  void deviceAdvertised(const std::string& devicePath, const dbus::Properties& changed);
  void deliverConnected(const std::shared_ptr<BluezPeripheral>& peripheral);
  void deliverFailedToConnect(const std::shared_ptr<BluezPeripheral>& peripheral, BluetoothError error);
  void deliverDisconnected(const std::shared_ptr<BluezPeripheral>& peripheral, std::optional<BluetoothError> error);

 private:
  enum class Discovery { off, starting, on, stopping };

  void reportState(ManagerState state);
  void syncDiscovery();
  void discoveryAnswered(bool starting, const dbus::Reply& reply);
  void reportDevice(const std::string& devicePath);
  bool wanted(const dbus::Properties& device) const;
  template <typename Event>
  void deliver(Event event);

  std::shared_ptr<BluezBackend> backend_;
  std::weak_ptr<CentralManagerDelegate> delegate_;
  ManagerState state_ = ManagerState::unknown;
  bool scanning_ = false;
  std::uint64_t scan_ = 0;  // which scan runs; reports queued for an earlier one check it
  std::vector<UUID> services_;
  bool allowDuplicates_ = false;
  std::set<std::string> reported_;  // devices this scan reported (without duplicates, once each)
  Discovery discovery_ = Discovery::off;
};

}  // namespace tideway::platform::bluetooth::bluez
