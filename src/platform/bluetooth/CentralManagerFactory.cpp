#include "platform/bluetooth/CentralManagerFactory.hpp"

#include <mutex>

#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::bluetooth {

namespace {

// Guards the factory slot; factorySlot does not lock by itself, so its callers must hold this.
std::mutex factoryMutex;
// A local static is built on first use, so the slot is ready even for an installation during
// static initialization.
std::shared_ptr<CentralManagerFactory>& factorySlot() {
  static std::shared_ptr<CentralManagerFactory> factory;
  return factory;
}

// The central of a machine without Bluetooth.
class UnsupportedCentralManager : public CentralManager, public std::enable_shared_from_this<UnsupportedCentralManager> {
 public:
  explicit UnsupportedCentralManager(std::weak_ptr<CentralManagerDelegate> delegate) : delegate_(std::move(delegate)) {}

  // Must be called after construction: inside the constructor weak_from_this() is still empty, and
  // the block would find no central to report. The weak capture also means that a central released
  // before the block runs reports nothing.
  void reportState() {
    dispatch::DispatchQueue::main().async([weakSelf = weak_from_this()] {
      auto self = weakSelf.lock();
      if (!self) return;
      self->state_ = ManagerState::unsupported;
      if (auto delegate = self->delegate_.lock()) delegate->centralManagerDidUpdateState(*self);
    });
  }

  // Stays unknown until the block queued by reportState has run.
  ManagerState state() const override { return state_; }
  bool isScanning() const override { return false; }
  void scanForPeripherals(const std::vector<UUID>&, const ScanOptions&) override {}
  void stopScan() override {}
  // No delegate event follows, not even didFailToConnect.
  void connect(const std::shared_ptr<Peripheral>&) override {}
  void cancelPeripheralConnection(const std::shared_ptr<Peripheral>&) override {}
  std::vector<std::shared_ptr<Peripheral>> retrievePeripherals(const std::vector<UUID>&) override { return {}; }
  std::vector<std::shared_ptr<Peripheral>> retrieveConnectedPeripherals(const std::vector<UUID>&) override {
    return {};
  }

 private:
  std::weak_ptr<CentralManagerDelegate> delegate_;
  ManagerState state_ = ManagerState::unknown;
};

}  // namespace

const char* managerStateName(ManagerState state) {
  switch (state) {
    case ManagerState::unknown: return "unknown";
    case ManagerState::resetting: return "resetting";
    case ManagerState::unsupported: return "unsupported";
    case ManagerState::unauthorized: return "unauthorized";
    case ManagerState::poweredOff: return "poweredOff";
    case ManagerState::poweredOn: return "poweredOn";
  }
  return "unknown";
}

// Replaces the earlier factory for later centrals; a null one brings back the unsupported central.
void installCentralManagerFactory(std::shared_ptr<CentralManagerFactory> factory) {
  std::lock_guard lock(factoryMutex);
  factorySlot() = std::move(factory);
}

// Returns a shared copy, so the factory outlives a replacement while in use and is called without
// the mutex held.
std::shared_ptr<CentralManagerFactory> installedCentralManagerFactory() {
  std::lock_guard lock(factoryMutex);
  return factorySlot();
}

std::shared_ptr<CentralManager> makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate) {
  if (auto factory = installedCentralManagerFactory()) return factory->makeCentralManager(std::move(delegate));
  auto central = std::make_shared<UnsupportedCentralManager>(std::move(delegate));
  central->reportState();
  return central;
}

}  // namespace tideway::platform::bluetooth
