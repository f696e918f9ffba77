/*
 * Plays the central role against a simulated radio: it turns scans into timers on the main queue
 * and passes connection requests to SimulatedPeripheral, which reports back through the deliver
 * methods. Scans, new connections and lookups work only while `state_` is poweredOn, and `state_`
 * changes only inside the tasks queued by reportState. Those tasks and the timers hold the manager
 * weakly through weak_from_this, so a shared_ptr must own it before `start` is called. The counter
 * `scan_` ties each timer to the scan that set it.
 */
#include "platform/bluetooth/sim/SimulatedCentralManager.hpp"

#include <algorithm>

#include "platform/bluetooth/sim/SimulatedPeripheral.hpp"
#include "platform/bluetooth/sim/SimulatedRadio.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::bluetooth::sim {

namespace {

// An empty filter accepts every advertisement, even one that lists no services. With a filter, an
// advertisement without a service list does not match.
bool advertisesAny(const WorldAdvertisement& advertisement, const std::vector<UUID>& services) {
  if (services.empty()) return true;
  if (!advertisement.data.serviceUUIDs) return false;
  for (const auto& uuid : *advertisement.data.serviceUUIDs) {
    if (std::find(services.begin(), services.end(), uuid) != services.end()) return true;
  }
  return false;
}

// Looks at the services the peripheral has, whether or not they were advertised or discovered. An
// empty list matches nothing here, unlike in advertisesAny.
bool offersAny(const WorldPeripheral& peripheral, const std::vector<UUID>& services) {
  for (const auto& service : peripheral.services) {
    if (std::find(services.begin(), services.end(), service.uuid) != services.end()) return true;
  }
  return false;
}

}  // namespace

SimulatedCentralManager::SimulatedCentralManager(std::shared_ptr<SimulatedRadio> radio,
                                                 std::weak_ptr<CentralManagerDelegate> delegate)
    : radio_(std::move(radio)), delegate_(std::move(delegate)) {}

// The weak pointers to this central have already expired when its destructor runs, which is how
// SimulatedPeripheral::releaseOrphanedLink recognises a link left without an owner.
SimulatedCentralManager::~SimulatedCentralManager() { radio_->releaseOrphanedLinks(); }

void SimulatedCentralManager::start() {
  // Each report is a task of its own, so the delegate sees the states one after another, and
  // state() stays `unknown` until the first task runs.
  for (const auto state : radio_->startupReports()) reportState(state);
}

void SimulatedCentralManager::reportState(ManagerState state) {
  dispatch::DispatchQueue::main().async([weakSelf = weak_from_this(), state] {
    auto self = weakSelf.lock();
    if (!self) return;
    // Assigned in the task and not when the report is queued, so state() changes together with the
    // callback. Calls made in between still act on the old state.
    self->state_ = state;
    // Leaving poweredOn ends the scan, and a later return to poweredOn does not resume it; the
    // client has to scan again.
    if (state != ManagerState::poweredOn) {
      self->scanning_ = false;
      ++self->scan_;
    }
    if (auto delegate = self->delegate_.lock()) delegate->centralManagerDidUpdateState(*self);
  });
}

void SimulatedCentralManager::adapterChanged(ManagerState state) { reportState(state); }

void SimulatedCentralManager::scanForPeripherals(const std::vector<UUID>& serviceUUIDs, const ScanOptions& options) {
  if (state_ != ManagerState::poweredOn) return;
  scanning_ = true;
  // A new scan replaces the running one. If the old timers carry 1 and this makes `scan_` 2,
  // `advertise` drops them when they fire.
  ++scan_;
  allowDuplicates_ = options.allowDuplicates;
  const auto& peripherals = radio_->peripherals();
  // Timers remember a peripheral by its index, so the radio's list must keep its order while a
  // scan runs. The first report comes one full interval after the scan starts, not at once.
  for (std::size_t i = 0; i < peripherals.size(); ++i) {
    const auto& advertisement = peripherals[i]->world().advertisement;
    if (advertisement && advertisesAny(*advertisement, serviceUUIDs)) scheduleAdvertisement(i, advertisement->intervalMs);
  }
}

// Takes milliseconds where the queue takes seconds: 250 becomes 0.25. The current scan number
// travels with the timer.
void SimulatedCentralManager::scheduleAdvertisement(std::size_t index, double delayMs) {
  dispatch::DispatchQueue::main().asyncAfter(delayMs / 1000.0, [weakSelf = weak_from_this(), index, scan = scan_] {
    if (auto self = weakSelf.lock()) self->advertise(index, scan);
  });
}

void SimulatedCentralManager::advertise(std::size_t index, std::uint64_t scan) {
  if (!scanning_ || scan != scan_) return;
  const auto& peripheral = radio_->peripherals()[index];
  const WorldPeripheral& world = peripheral->world();
  // The advertisement is dereferenced unchecked because scanForPeripherals sets timers only for
  // peripherals that have one.
  if (auto delegate = delegate_.lock()) delegate->didDiscover(*this, peripheral, world.advertisement->data, world.rssi);
  // Without duplicates a radio reports each peripheral once per scan.
  if (allowDuplicates_ && scanning_ && scan == scan_) scheduleAdvertisement(index, world.advertisement->intervalMs);
}

void SimulatedCentralManager::stopScan() {
  scanning_ = false;
  ++scan_;
}

void SimulatedCentralManager::connect(const std::shared_ptr<Peripheral>& peripheral) {
  auto simulated = std::dynamic_pointer_cast<SimulatedPeripheral>(peripheral);
  // A peripheral of another implementation fails the cast and is ignored, as is a call while the
  // adapter is not on; neither gives an event.
  if (!simulated || state_ != ManagerState::poweredOn) return;
  simulated->connectFrom(shared_from_this());
}

void SimulatedCentralManager::cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) {
  // Not tied to the adapter state. The peripheral itself checks whether this central owns the
  // link.
  if (auto simulated = std::dynamic_pointer_cast<SimulatedPeripheral>(peripheral)) simulated->cancelFrom(*this);
}

std::vector<std::shared_ptr<Peripheral>> SimulatedCentralManager::retrievePeripherals(
    const std::vector<UUID>& identifiers) {
  std::vector<std::shared_ptr<Peripheral>> found;
  if (state_ != ManagerState::poweredOn) return found;
  // The result follows the order of the request. Identifiers that are unknown to the radio, or
  // whose peripheral is not marked `known`, are left out, and a repeated identifier gives a
  // repeated entry.
  for (const auto& id : identifiers) {
    auto peripheral = radio_->peripheral(id);
    if (peripheral && peripheral->world().known) found.push_back(peripheral);
  }
  return found;
}

std::vector<std::shared_ptr<Peripheral>> SimulatedCentralManager::retrieveConnectedPeripherals(
    const std::vector<UUID>& serviceUUIDs) {
  std::vector<std::shared_ptr<Peripheral>> found;
  if (state_ != ManagerState::poweredOn) return found;
  for (const auto& peripheral : radio_->peripherals()) {
    // A link counts whichever central holds it, and so does one that the world description
    // declares to be the system's.
    const bool connected = peripheral->world().connectedToSystem || peripheral->state() == PeripheralState::connected;
    if (connected && offersAny(peripheral->world(), serviceUUIDs)) found.push_back(peripheral);
  }
  return found;
}

void SimulatedCentralManager::deliverConnected(const std::shared_ptr<SimulatedPeripheral>& peripheral) {
  // The task keeps the peripheral alive until the event is delivered but not the manager: if that
  // is gone by then, the event is dropped. The other two deliver methods work alike.
  dispatch::DispatchQueue::main().async([weakSelf = weak_from_this(), peripheral] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (auto delegate = self->delegate_.lock()) delegate->didConnect(*self, peripheral);
  });
}

void SimulatedCentralManager::deliverFailedToConnect(const std::shared_ptr<SimulatedPeripheral>& peripheral,
                                                     BluetoothError error) {
  dispatch::DispatchQueue::main().async([weakSelf = weak_from_this(), peripheral, error = std::move(error)] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (auto delegate = self->delegate_.lock()) delegate->didFailToConnect(*self, peripheral, error);
  });
}

void SimulatedCentralManager::deliverDisconnected(const std::shared_ptr<SimulatedPeripheral>& peripheral,
                                                  std::optional<BluetoothError> error) {
  dispatch::DispatchQueue::main().async([weakSelf = weak_from_this(), peripheral, error = std::move(error)] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (auto delegate = self->delegate_.lock()) delegate->didDisconnectPeripheral(*self, peripheral, error);
  });
}

}  // namespace tideway::platform::bluetooth::sim
