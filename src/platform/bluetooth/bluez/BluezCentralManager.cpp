/*
 * Runs a central on the shared BlueZ backend: it follows the adapter's state, steers BlueZ's
 * discovery session and reports devices and links to the delegate. scanning_ holds what the caller
 * wants and discovery_ how far BlueZ has got; syncDiscovery moves the second towards the first,
 * and discoveryAnswered calls it again after an answer. State and link events pass through the
 * main queue, while discoveries go to the delegate directly. Queued events and the answers to scan
 * calls hold the central weakly, so they lapse once it is destroyed.
 */
#include "platform/bluetooth/bluez/BluezCentralManager.hpp"

#include <algorithm>

#include "platform/bluetooth/bluez/BluezBackend.hpp"
#include "platform/bluetooth/bluez/BluezConversions.hpp"
#include "platform/bluetooth/bluez/BluezErrors.hpp"
#include "platform/bluetooth/bluez/BluezNames.hpp"
#include "platform/bluetooth/bluez/BluezPeripheral.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Log.hpp"

namespace tideway::platform::bluetooth::bluez {

namespace {

// The platform's value for "no signal strength known".
constexpr int kUnknownRssi = 127;

// An empty `wanted` matches nothing. A scan therefore tests for an empty filter first, while
// retrieveConnectedPeripherals finds no device when given no services.
bool offersAny(const std::vector<UUID>& offered, const std::vector<UUID>& wanted) {
  for (const auto& uuid : offered) {
    if (std::find(wanted.begin(), wanted.end(), uuid) != wanted.end()) return true;
  }
  return false;
}

}  // namespace

BluezCentralManager::BluezCentralManager(std::shared_ptr<BluezBackend> backend,
                                         std::weak_ptr<CentralManagerDelegate> delegate)
    : backend_(std::move(backend)), delegate_(std::move(delegate)) {}

BluezCentralManager::~BluezCentralManager() {
  // BlueZ keeps discovering for a client until the client stops.
  if (discovery_ == Discovery::on || discovery_ == Discovery::starting) {
    // A start still unanswered needs the stop as well: BlueZ takes the calls in order, so the
    // session would otherwise open with nobody left to end it.
    backend_->call(backend_->adapterPath(), kAdapter, "StopDiscovery", nullptr, backend_->settings().callTimeout,
                   [](dbus::Reply) {});
  }
  // The last strong reference to this central is gone by now, so the links it owned count as
  // orphaned too.
  backend_->releaseOrphanedLinks();
}

// Queues an event, so that a delegate is not called from inside the request that caused it, such
// as connect. The central and the delegate are looked up when the event runs; if either has gone
// by then, the event is dropped.
template <typename Event>
void BluezCentralManager::deliver(Event event) {
  dispatch::DispatchQueue::main().async([weakSelf = weak_from_this(), event = std::move(event)] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (auto delegate = self->delegate_.lock()) event(*self, *delegate);
  });
}

// --- State ---------------------------------------------------------------------------------------------

void BluezCentralManager::adapterChanged(ManagerState state) { reportState(state); }

void BluezCentralManager::reportState(ManagerState state) {
  dispatch::DispatchQueue::main().async([weakSelf = weak_from_this(), state] {
    auto self = weakSelf.lock();
    if (!self) return;
    // Set together with the report and not when the backend calls, so requests are accepted or
    // ignored by the state the delegate was last told.
    self->state_ = state;
    if (state != ManagerState::poweredOn) {
      // The adapter ended BlueZ's discovery with it.
      self->scanning_ = false;
      self->discovery_ = Discovery::off;
      ++self->scan_;
    }
    if (auto delegate = self->delegate_.lock()) delegate->centralManagerDidUpdateState(*self);
  });
}

// --- Scanning ------------------------------------------------------------------------------------------

void BluezCentralManager::scanForPeripherals(const std::vector<UUID>& serviceUUIDs, const ScanOptions& options) {
  if (state_ != ManagerState::poweredOn) return;
  scanning_ = true;
  ++scan_;
  services_ = serviceUUIDs;
  allowDuplicates_ = options.allowDuplicates;
  // Lets a new scan report devices that an earlier one already showed, even when the caller did
  // not stop in between.
  reported_.clear();
  // BlueZ applies a new filter to a discovery that runs, and takes calls in order.
  backend_->call(backend_->adapterPath(), kAdapter, "SetDiscoveryFilter", discoveryFilter(services_, allowDuplicates_),
                 backend_->settings().callTimeout, [weakSelf = weak_from_this()](dbus::Reply reply) {
                   auto self = weakSelf.lock();
                   // A refused filter does not end the scan, because wanted() checks the services
                   // on this side too.
                   if (!self || reply.ok()) return;
                   foundation::Log::warning("Bluetooth: BlueZ refused the discovery filter: " + reply.error->message);
                   if (isAccessDenied(*reply.error)) self->backend_->accessDenied();
                 });
  syncDiscovery();
  // Devices BlueZ hears already (another client's discovery) have a signal strength now.
  for (const auto& path : backend_->devicePaths()) {
    // These reports reach the delegate before scanForPeripherals returns.
    if (backend_->objects().property(path, kDevice, "RSSI")) reportDevice(path);
  }
}

void BluezCentralManager::stopScan() {
  // Works in any state. If StartDiscovery is still unanswered, nothing is sent now, and the stop
  // follows from discoveryAnswered.
  scanning_ = false;
  ++scan_;
  syncDiscovery();
}

// Brings BlueZ's discovery session in line with whether a scan runs, one call at a time.
void BluezCentralManager::syncDiscovery() {
  // Both are false while a call is under way. Example: a stop during `starting` returns here; once
  // the start is answered, discovery_ is `on` with scanning_ false, and the next pass sends
  // StopDiscovery.
  const bool starting = scanning_ && discovery_ == Discovery::off;
  const bool stopping = !scanning_ && discovery_ == Discovery::on;
  if (!starting && !stopping) return;
  // Set before the call goes out, so that another pass before the answer sends nothing.
  discovery_ = starting ? Discovery::starting : Discovery::stopping;
  backend_->call(backend_->adapterPath(), kAdapter, starting ? "StartDiscovery" : "StopDiscovery", nullptr,
                 backend_->settings().callTimeout, [weakSelf = weak_from_this(), starting](dbus::Reply reply) {
                   if (auto self = weakSelf.lock()) self->discoveryAnswered(starting, reply);
                 });
}

void BluezCentralManager::discoveryAnswered(bool starting, const dbus::Reply& reply) {
  if (discovery_ != (starting ? Discovery::starting : Discovery::stopping)) return;  // the adapter went meanwhile
  // InProgress means that BlueZ is already busy with discovery, so a start answered this way
  // counts as having succeeded.
  const bool failed = !reply.ok() && reply.error->name != "org.bluez.Error.InProgress";
  if (starting) {
    discovery_ = failed ? Discovery::off : Discovery::on;
    if (failed) {
      foundation::Log::warning("Bluetooth: BlueZ could not start discovery: " + reply.error->message);
      // The scan is given up. With scanning_ still true and discovery_ off, the next syncDiscovery
      // would send the same failing call again.
      scanning_ = false;
      ++scan_;
      if (isAccessDenied(*reply.error)) backend_->accessDenied();
      return;
    }
  } else {
    // A stop counts as done even when it failed, so it is not repeated. A scan requested in the
    // meantime is started by the call below.
    discovery_ = Discovery::off;
  }
  syncDiscovery();
}

void BluezCentralManager::deviceAdvertised(const std::string& devicePath, const dbus::Properties&) {
  if (scanning_) reportDevice(devicePath);
}

bool BluezCentralManager::wanted(const dbus::Properties& device) const {
  // BlueZ merges the filters of all its clients, so a report may be for another client's scan.
  return services_.empty() || offersAny(advertisedServices(device), services_);
}

void BluezCentralManager::reportDevice(const std::string& devicePath) {
  // Read from the cache, because a change report carries only the properties that changed, while
  // the filter and the advertisement need the full set.
  const dbus::Properties* device = backend_->objects().find(devicePath, kDevice);
  if (!device || !wanted(*device)) return;
  // Comes after the wanted() test, so a device whose matching service shows up only in a later
  // advertisement still gets its one report.
  if (!allowDuplicates_ && !reported_.insert(devicePath).second) return;  // once per scan
  auto peripheral = backend_->peripheralAt(devicePath);
  if (!peripheral) return;
  const int rssi = backend_->lastRssi(devicePath).value_or(kUnknownRssi);
  auto advertisement = advertisementFrom(*device);
  if (auto delegate = delegate_.lock()) delegate->didDiscover(*this, peripheral, advertisement, rssi);
}

// --- Links ---------------------------------------------------------------------------------------------

void BluezCentralManager::connect(const std::shared_ptr<Peripheral>& peripheral) {
  // Null, or a peripheral of another backend, fails the cast and is ignored.
  auto device = std::dynamic_pointer_cast<BluezPeripheral>(peripheral);
  if (!device || state_ != ManagerState::poweredOn) return;
  device->connectFrom(shared_from_this());
}

void BluezCentralManager::cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) {
  // Unlike connect, this does not ask for a powered adapter, so a pending connection can be
  // cancelled in any state.
  if (auto device = std::dynamic_pointer_cast<BluezPeripheral>(peripheral)) device->cancelFrom(*this);
}

void BluezCentralManager::deliverConnected(const std::shared_ptr<BluezPeripheral>& peripheral) {
  // The capture keeps the peripheral alive until the queued event has run.
  deliver([peripheral](CentralManager& self, CentralManagerDelegate& delegate) { delegate.didConnect(self, peripheral); });
}

void BluezCentralManager::deliverFailedToConnect(const std::shared_ptr<BluezPeripheral>& peripheral,
                                                 BluetoothError error) {
  deliver([peripheral, error](CentralManager& self, CentralManagerDelegate& delegate) {
    delegate.didFailToConnect(self, peripheral, error);
  });
}

void BluezCentralManager::deliverDisconnected(const std::shared_ptr<BluezPeripheral>& peripheral,
                                              std::optional<BluetoothError> error) {
  deliver([peripheral, error](CentralManager& self, CentralManagerDelegate& delegate) {
    delegate.didDisconnectPeripheral(self, peripheral, error);
  });
}

// --- Lookups -------------------------------------------------------------------------------------------

std::vector<std::shared_ptr<Peripheral>> BluezCentralManager::retrievePeripherals(const std::vector<UUID>& identifiers) {
  std::vector<std::shared_ptr<Peripheral>> found;
  if (state_ != ManagerState::poweredOn) return found;
  for (const auto& identifier : identifiers) {
    // Unknown identifiers are left out, so the result keeps the order asked for but may be
    // shorter; do not match it to `identifiers` by index.
    if (auto peripheral = backend_->peripheralWith(identifier)) found.push_back(peripheral);
  }
  return found;
}

std::vector<std::shared_ptr<Peripheral>> BluezCentralManager::retrieveConnectedPeripherals(
    const std::vector<UUID>& serviceUUIDs) {
  std::vector<std::shared_ptr<Peripheral>> found;
  if (state_ != ManagerState::poweredOn) return found;
  const auto& objects = backend_->objects();
  for (const auto& path : backend_->devicePaths()) {
    // Connected describes the device as BlueZ sees it, so links opened by other programs count as
    // well. A missing property counts as not connected.
    if (!objects.property(path, kDevice, "Connected").boolean().value_or(false)) continue;
    // UUIDs holds the services BlueZ resolved on the link, besides the advertised ones.
    if (!offersAny(uuidsFrom(objects.property(path, kDevice, "UUIDs")), serviceUUIDs)) continue;
    if (auto peripheral = backend_->peripheralAt(path)) found.push_back(peripheral);
  }
  return found;
}

}  // namespace tideway::platform::bluetooth::bluez
