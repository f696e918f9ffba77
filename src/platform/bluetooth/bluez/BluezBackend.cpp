/*
 * Turns BlueZ's object tree, mirrored in an ObjectCache, into adapter states, advertisement
 * reports and peripheral events. The cache's observer callbacks bring the chosen adapter, the last
 * signal strengths and the state up to date, then pass the news to the live centrals and the
 * peripheral concerned. Centrals are held weakly and peripherals strongly, so one peripheral
 * object per device path outlasts the centrals that use it. Instances come from make, because the
 * cache takes the backend itself as its observer.
 */
#include "platform/bluetooth/bluez/BluezBackend.hpp"

#include <algorithm>

#include "platform/bluetooth/bluez/BluezCentralManager.hpp"
#include "platform/bluetooth/bluez/BluezErrors.hpp"
#include "platform/bluetooth/bluez/BluezNames.hpp"
#include "platform/bluetooth/bluez/BluezPeripheral.hpp"
#include "platform/bluetooth/bluez/DeviceIdentifier.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Log.hpp"

namespace tideway::platform::bluetooth::bluez {

namespace {

std::shared_ptr<dispatch::DispatchQueue> mainQueue() { return dispatch::DispatchQueue::main().shared_from_this(); }

std::string upper(std::string text) {
  // The unsigned char parameter matters: toupper is undefined for negative values other than EOF,
  // which a plain char may hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The device an attribute path belongs to: /org/bluez/hci0/dev_XX_XX_XX_XX_XX_XX/service000a/... → its
// first five parts.
std::string devicePathOf(const std::string& path) {
  const auto device = path.find("/dev_");
  if (device == std::string::npos) return {};
  const auto end = path.find('/', device + 1);
  return end == std::string::npos ? path : path.substr(0, end);
}

constexpr const char* kAdvertisementProperties[] = {"RSSI", "TxPower", "ManufacturerData", "ServiceData",
                                                    "UUIDs", "Name", "AdvertisingData", "AdvertisingFlags"};

// Tells signs of advertising from other device changes, so that a change of Connected alone does
// not reach the centrals as an advertisement.
bool speaksOfAdvertisement(const dbus::Properties& changed) {
  for (const char* name : kAdvertisementProperties) {
    if (changed.count(name)) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<BluezBackend> BluezBackend::make(std::shared_ptr<dbus::Connection> bus, BluezSettings settings) {
  std::shared_ptr<BluezBackend> backend(new BluezBackend(std::move(bus), std::move(settings)));
  // Done after construction, because the observer argument needs a shared_ptr to the backend and
  // none exists while the constructor runs.
  backend->objects_ = dbus::ObjectCache::make(backend->bus_, {kService, "/", backend->settings_.callTimeout}, mainQueue(),
                                              backend);
  return backend;
}

BluezBackend::BluezBackend(std::shared_ptr<dbus::Connection> bus, BluezSettings settings)
    : bus_(std::move(bus)), settings_(std::move(settings)) {}

BluezBackend::~BluezBackend() = default;

std::shared_ptr<CentralManager> BluezBackend::makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate) {
  // Dead entries are dropped only here; between calls they stay in the list and centrals() skips
  // them.
  std::erase_if(centrals_, [](const auto& central) { return central.expired(); });
  auto central = std::make_shared<BluezCentralManager>(shared_from_this(), std::move(delegate));
  centrals_.push_back(central);
  // Until BlueZ's objects are in, the state is unknown; the first report follows when they are.
  if (state_ != ManagerState::unknown) central->adapterChanged(state_);
  return central;
}

// The returned strong references keep each central alive while a caller loops over them, and the
// loop stays valid if a call made from it adds to centrals_.
std::vector<std::shared_ptr<BluezCentralManager>> BluezBackend::centrals() {
  std::vector<std::shared_ptr<BluezCentralManager>> live;
  for (const auto& weakCentral : centrals_) {
    if (auto central = weakCentral.lock()) live.push_back(central);
  }
  return live;
}

void BluezBackend::call(const std::string& path, const char* interface, const char* method, GVariant* arguments,
                        std::chrono::milliseconds timeout, std::function<void(dbus::Reply)> handler) {
  bus_->call({kService, path, interface, method, arguments}, timeout, mainQueue(), std::move(handler));
}

// --- Adapter -------------------------------------------------------------------------------------------

void BluezBackend::chooseAdapter() {
  std::string chosen;
  for (const auto& [path, interfaces] : objects_->objects()) {
    auto adapter = interfaces.find(kAdapter);
    if (adapter == interfaces.end()) continue;
    // A configured address that matches no adapter leaves `chosen` empty; there is no falling back
    // on another adapter. Case is ignored in the comparison.
    if (settings_.adapterAddress) {
      auto address = adapter->second.find("Address");
      if (address == adapter->second.end() || upper(address->second.string().value_or("")) != upper(*settings_.adapterAddress)) {
        continue;
      }
    }
    chosen = path;  // the objects are in path order, so hci0 comes before hci1
    break;
  }
  // A denial holds for the adapter in use when it came, so changing to another one, or to none,
  // clears it.
  if (chosen != adapter_) accessDenied_ = false;
  adapter_ = chosen;
}

// The order of the tests decides. A denial outranks the rest, and a cache that is not loaded has
// to be told from one without an adapter, or centrals would hear "unsupported" while BlueZ's
// objects are still being read.
ManagerState BluezBackend::currentState() const {
  if (accessDenied_) return ManagerState::unauthorized;
  if (!objects_->isLoaded()) return ManagerState::unknown;
  if (adapter_.empty()) return ManagerState::unsupported;
  // Powered is false too while rfkill blocks the adapter (PowerState "off-blocked").
  if (!objects_->property(adapter_, kAdapter, "Powered").boolean().value_or(false)) return ManagerState::poweredOff;
  return ManagerState::poweredOn;
}

void BluezBackend::updateState() {
  const ManagerState state = currentState();
  if (state == state_) return;  // a radio reports changes only
  const bool wasOn = state_ == ManagerState::poweredOn;
  state_ = state;
  // Centrals come before peripherals, so the state report is already queued when a peripheral has
  // its central deliver a disconnect.
  for (const auto& central : centrals()) central->adapterChanged(state);
  if (wasOn) {
    // The copy keeps the loop valid, and the peripherals alive, should a reaction to adapterDown
    // change the map.
    auto peripherals = peripherals_;
    for (const auto& [path, peripheral] : peripherals) peripheral->adapterDown();
  }
}

void BluezBackend::accessDenied() {
  accessDenied_ = true;
  updateState();
}

void BluezBackend::objectsReloaded(dbus::ObjectCache&) {
  if (!objects_->hasService()) foundation::Log::info("Bluetooth: BlueZ (org.bluez) is not on the system bus");
  // BlueZ has answered, so an earlier denial no longer stands. The adapter is chosen next because
  // devicePaths lists only the devices below it.
  accessDenied_ = false;
  chooseAdapter();
  // The dereference relies on devicePaths, which returns only paths that have the device interface
  // in the cache.
  for (const auto& path : devicePaths()) noteRssi(path, *objects_->find(path, kDevice));
  updateState();
  auto peripherals = peripherals_;
  for (const auto& [path, peripheral] : peripherals) {
    // Covers devices that went away without an interfacesRemoved call, as when BlueZ restarts.
    // Their objects stay in the map, so a device that returns at the same path gets its old
    // peripheral back.
    if (!objects_->find(path, kDevice)) peripheral->deviceVanished();
  }
}

void BluezBackend::loadFailed(dbus::ObjectCache&, const dbus::Error& error) {
  foundation::Log::warning("Bluetooth: BlueZ's objects could not be read: " + error.message);
  adapter_.clear();
  // Only a denial is singled out, as unauthorized; after another error the state depends on
  // whether the cache still counts as loaded.
  accessDenied_ = isAccessDenied(error);
  updateState();
}

// --- Devices -------------------------------------------------------------------------------------------

bool BluezBackend::isAdapterDevice(const std::string& path) const {
  // With the adapter /org/bluez/hci1, /org/bluez/hci1/dev_X passes. /org/bluez/hci10/dev_X fails
  // because "/dev_" must follow the adapter path at once, and /org/bluez/hci1/dev_X/service000a
  // fails because of the further slash.
  return !adapter_.empty() && path.size() > adapter_.size() && path.compare(0, adapter_.size(), adapter_) == 0 &&
         path.compare(adapter_.size(), 5, "/dev_") == 0 && path.find('/', adapter_.size() + 1) == std::string::npos;
}

std::vector<std::string> BluezBackend::devicePaths() const {
  std::vector<std::string> paths;
  for (const auto& [path, interfaces] : objects_->objects()) {
    if (interfaces.count(kDevice) && isAdapterDevice(path)) paths.push_back(path);
  }
  return paths;
}

// A known peripheral is returned even when the cache no longer holds its device. A new one needs
// both addresses, since its identifier is derived from them and the application id; without either
// the result is null.
std::shared_ptr<BluezPeripheral> BluezBackend::peripheralAt(const std::string& devicePath) {
  auto known = peripherals_.find(devicePath);
  if (known != peripherals_.end()) return known->second;
  const auto adapterAddress = objects_->property(adapter_, kAdapter, "Address").string();
  const auto deviceAddress = objects_->property(devicePath, kDevice, "Address").string();
  if (!adapterAddress || !deviceAddress) return nullptr;
  auto peripheral = std::make_shared<BluezPeripheral>(
      weak_from_this(), devicePath, deviceIdentifier(settings_.applicationId, *adapterAddress, *deviceAddress));
  peripherals_[devicePath] = peripheral;
  return peripheral;
}

std::shared_ptr<BluezPeripheral> BluezBackend::peripheralWith(const UUID& identifier) {
  // Identifiers are compared on peripheral objects, so the search creates those still lacking on
  // its way. A device that has left BlueZ's tree is not found, even though its object may remain
  // in the map.
  for (const auto& path : devicePaths()) {
    auto peripheral = peripheralAt(path);
    if (peripheral && peripheral->identifier() == identifier) return peripheral;
  }
  return nullptr;
}

void BluezBackend::releaseOrphanedLinks() {
  for (const auto& [path, peripheral] : peripherals_) peripheral->releaseOrphanedLink();
}

std::optional<int> BluezBackend::lastRssi(const std::string& devicePath) const {
  auto found = lastRssi_.find(devicePath);
  if (found == lastRssi_.end()) return std::nullopt;
  return found->second;
}

void BluezBackend::noteRssi(const std::string& path, const dbus::Properties& device) {
  auto rssi = device.find("RSSI");
  // A change without RSSI leaves the former value standing, which is how lastRssi can answer after
  // BlueZ has dropped the property.
  if (rssi == device.end()) return;
  if (auto value = rssi->second.integer()) lastRssi_[path] = static_cast<int>(*value);
}

// Looks up and never creates: news for a device without a peripheral object, or for a path with no
// device part, gives null.
std::shared_ptr<BluezPeripheral> BluezBackend::peripheralOwning(const std::string& attributePath) const {
  auto found = peripherals_.find(devicePathOf(attributePath));
  return found == peripherals_.end() ? nullptr : found->second;
}

// --- BlueZ's news --------------------------------------------------------------------------------------

void BluezBackend::interfacesAdded(dbus::ObjectCache&, const std::string& path,
                                   const dbus::ObjectCache::Interfaces& added) {
  if (added.count(kAdapter)) {
    chooseAdapter();
    updateState();
    return;
  }
  auto device = added.find(kDevice);
  if (device == added.end() || !isAdapterDevice(path)) return;
  // Has to come before deviceAdvertised, because the centrals take the signal strength from
  // lastRssi and not from the properties passed along.
  noteRssi(path, device->second);
  // A new device with a signal strength is one BlueZ just heard advertising.
  if (device->second.count("RSSI")) {
    for (const auto& central : centrals()) central->deviceAdvertised(path, device->second);
  }
}

void BluezBackend::interfacesRemoved(dbus::ObjectCache&, const std::string& path,
                                     const dbus::ObjectCache::Interfaces& removed) {
  if (removed.count(kAdapter)) {
    // chooseAdapter reads the cache and not `removed`, so it depends on the cache having let go of
    // the interface before this call.
    chooseAdapter();
    updateState();
    return;
  }
  // There is no isAdapterDevice test here, so a peripheral made under an adapter used earlier also
  // learns that its device is gone.
  if (!removed.count(kDevice)) return;
  auto peripheral = peripherals_.find(path);
  if (peripheral != peripherals_.end()) peripheral->second->deviceVanished();
}

void BluezBackend::propertiesChanged(dbus::ObjectCache&, const std::string& path, const std::string& interface,
                                     const dbus::Properties& changed, const std::vector<std::string>&) {
  if (interface == kGattCharacteristic) {
    if (auto peripheral = peripheralOwning(path)) peripheral->characteristicChanged(path, changed);
    return;
  }
  if (interface == kAdapter) {
    // Changes to an adapter that is not in use have no bearing on the state.
    if (path == adapter_) updateState();
    return;
  }
  if (interface != kDevice || !isAdapterDevice(path)) return;
  noteRssi(path, changed);
  auto peripheral = peripherals_.find(path);
  if (peripheral != peripherals_.end()) peripheral->second->deviceChanged(changed);
  if (speaksOfAdvertisement(changed)) {
    for (const auto& central : centrals()) central->deviceAdvertised(path, changed);
  }
}

}  // namespace tideway::platform::bluetooth::bluez
