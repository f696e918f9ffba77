#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bluetooth/CentralManager.hpp"

namespace tideway::platform::bluetooth::sim {

class SimulatedPeripheral;
class SimulatedRadio;

// Implements the central on the simulated radio; made by SimulatedRadio::makeCentralManager. Every
// event reaches the delegate as a task of its own on the main queue.
class SimulatedCentralManager : public CentralManager, public std::enable_shared_from_this<SimulatedCentralManager> {
 public:
  SimulatedCentralManager(std::shared_ptr<SimulatedRadio> radio, std::weak_ptr<CentralManagerDelegate> delegate);
  ~SimulatedCentralManager() override;
  SimulatedCentralManager(const SimulatedCentralManager&) = delete;
  SimulatedCentralManager& operator=(const SimulatedCentralManager&) = delete;

  // Queues the start-up state reports.
  void start();

  ManagerState state() const override { return state_; }
  bool isScanning() const override { return scanning_; }
  void scanForPeripherals(const std::vector<UUID>& serviceUUIDs, const ScanOptions& options) override;
  void stopScan() override;
  void connect(const std::shared_ptr<Peripheral>& peripheral) override;
  void cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) override;
  std::vector<std::shared_ptr<Peripheral>> retrievePeripherals(const std::vector<UUID>& identifiers) override;
  std::vector<std::shared_ptr<Peripheral>> retrieveConnectedPeripherals(const std::vector<UUID>& serviceUUIDs) override;

  // Radio side, main thread.
  void adapterChanged(ManagerState state);
  void deliverConnected(const std::shared_ptr<SimulatedPeripheral>& peripheral);
  void deliverFailedToConnect(const std::shared_ptr<SimulatedPeripheral>& peripheral, BluetoothError error);
  void deliverDisconnected(const std::shared_ptr<SimulatedPeripheral>& peripheral, std::optional<BluetoothError> error);

 private:
  void reportState(ManagerState state);
  void scheduleAdvertisement(std::size_t index, double delayMs);
  void advertise(std::size_t index, std::uint64_t scan);

  std::shared_ptr<SimulatedRadio> radio_;
  std::weak_ptr<CentralManagerDelegate> delegate_;
  ManagerState state_ = ManagerState::unknown;
  bool scanning_ = false;
  std::uint64_t scan_ = 0;  // which scan is running; stale advertisement timers check it
  bool allowDuplicates_ = false;
};

}  // namespace tideway::platform::bluetooth::sim
