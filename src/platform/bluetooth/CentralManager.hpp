#pragma once

#include <memory>
#include <vector>

#include "platform/bluetooth/AdvertisementData.hpp"
#include "platform/bluetooth/BluetoothError.hpp"
#include "platform/bluetooth/Peripheral.hpp"
#include "platform/bluetooth/UUID.hpp"

namespace tideway::platform::bluetooth {

class CentralManager;

enum class ManagerState { unknown = 0, resetting = 1, unsupported = 2, unauthorized = 3, poweredOff = 4, poweredOn = 5 };

const char* managerStateName(ManagerState state);

// Hears the central's news. Every event arrives on the main queue.
class CentralManagerDelegate {
 public:
  virtual ~CentralManagerDelegate() = default;
  // The first report comes soon after the central is created; later ones when the adapter changes.
  virtual void centralManagerDidUpdateState(CentralManager& central) = 0;
  virtual void didDiscover(CentralManager&, const std::shared_ptr<Peripheral>&, const AdvertisementData&, int /*rssi*/) {}
  virtual void didConnect(CentralManager&, const std::shared_ptr<Peripheral>&) {}
  virtual void didFailToConnect(CentralManager&, const std::shared_ptr<Peripheral>&,
                                const std::optional<BluetoothError>&) {}
  // Every loss of a link: requested, dropped by the peripheral or by the adapter, or a cancelled attempt.
  virtual void didDisconnectPeripheral(CentralManager&, const std::shared_ptr<Peripheral>&,
                                       const std::optional<BluetoothError>&) {}
};

struct ScanOptions {
  bool allowDuplicates = false;  // report every advertisement, not only the first of each peripheral
};

// The machine's Bluetooth LE central role, for one user. Used on the main thread; its events reach the
// delegate (held weakly) on the main queue. Requests made while the adapter is not powered on are
// ignored, as a radio ignores them.
class CentralManager {
 public:
  virtual ~CentralManager() = default;

  virtual ManagerState state() const = 0;
  virtual bool isScanning() const = 0;
  // An empty service list scans for every peripheral. A new scan replaces the running one.
  virtual void scanForPeripherals(const std::vector<UUID>& serviceUUIDs, const ScanOptions& options) = 0;
  virtual void stopScan() = 0;
  virtual void connect(const std::shared_ptr<Peripheral>& peripheral) = 0;
  // Cancels a pending attempt or ends the link, whatever the peripheral's state.
  virtual void cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) = 0;
  // The peripherals the system knows by these identifiers, in the order asked for.
  virtual std::vector<std::shared_ptr<Peripheral>> retrievePeripherals(const std::vector<UUID>& identifiers) = 0;
  // The peripherals connected to the system (by any application) that offer any of these services.
  virtual std::vector<std::shared_ptr<Peripheral>> retrieveConnectedPeripherals(const std::vector<UUID>& serviceUUIDs) = 0;
};

}  // namespace tideway::platform::bluetooth
