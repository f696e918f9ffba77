/*
 * Tracks the adapter state and brings links up and down, matching delegate reports to waiting
 * callbacks. A request is registered under a text key, for link requests the operation plus the
 * device id, and a later report or time-out answers it by that key. An answer removes the entry
 * from callbackMap_, so answering a key with nothing pending has no effect. Objects come from
 * make, which also creates the central that delivers the reports.
 */
#include "bluetooth/DeviceManager.hpp"

#include "bluetooth/BluetoothLog.hpp"
#include "bluetooth/Device.hpp"
#include "platform/bluetooth/CentralManagerFactory.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::bluetooth {

namespace bt = platform::bluetooth;
using bt::ManagerState;

namespace {

const char* const kInitializeKey = "initialize";

}  // namespace

std::string deviceIdOf(const bt::Peripheral& peripheral) { return peripheral.identifier().fullString(); }

std::shared_ptr<DeviceManager> DeviceManager::make(std::shared_ptr<platform::ui::ViewController> viewController,
                                                   DisplayStrings displayStrings, ResultCallback callback) {
  std::shared_ptr<DeviceManager> manager(new DeviceManager());
  manager->viewController_ = std::move(viewController);
  manager->displayStrings_ = std::move(displayStrings);
  // Registered before the central exists, so the first state report finds the request waiting.
  registerRequest(manager->callbackMap_, manager->timeoutMap_, kInitializeKey, std::move(callback));
  manager->centralManager_ = bt::makeCentralManager(manager);
  return manager;
}

DeviceManager::~DeviceManager() = default;

void DeviceManager::setDisplayStrings(DisplayStrings strings) { displayStrings_ = std::move(strings); }

// Unknown and resetting leave the "initialize" request open, as neither settles whether the
// adapter can be used; the other states answer it. Powered off resolves it rather than rejecting
// it, and the receiver hears false. Later reports find no such request and still reach the
// receiver.
void DeviceManager::centralManagerDidUpdateState(bt::CentralManager& central) {
  switch (central.state()) {
    case ManagerState::unknown:
    case ManagerState::resetting:
      emitState(false);
      break;
    case ManagerState::unsupported:
      reject(kInitializeKey, "BLE unsupported");
      emitState(false);
      break;
    case ManagerState::unauthorized:
      reject(kInitializeKey, "BLE permission denied");
      emitState(false);
      break;
    case ManagerState::poweredOff:
      stopScan();
      resolve(kInitializeKey, "BLE powered off");
      emitState(false);
      break;
    case ManagerState::poweredOn:
      resolve(kInitializeKey, "BLE powered on");
      emitState(true);
      break;
  }
}

bool DeviceManager::isEnabled() const { return centralManager_->state() == ManagerState::poweredOn; }

void DeviceManager::registerStateReceiver(StateReceiver receiver) { stateReceiver_ = std::move(receiver); }

void DeviceManager::unregisterStateReceiver() { stateReceiver_ = nullptr; }

void DeviceManager::emitState(bool enabled) {
  if (stateReceiver_) stateReceiver_(enabled);
}

// Ends the scan but not the request behind an open chooser, which still waits for a choice or a
// cancel; only a scan waiting without a chooser has its request answered here.
void DeviceManager::stopScan() {
  log({"Stop scanning."});
  centralManager_->stopScan();
  // Cancelled so that the time limit of this scan cannot cut short a later one.
  if (auto item = stopScanWorkItem_.lock()) item->cancel();
  stopScanWorkItem_.reset();
  // Posted rather than run now, so it follows the chooser steps already in the main queue: devices
  // reported before the stop are listed before the title changes.
  platform::dispatch::DispatchQueue::main().async([weakSelf = weak_from_this()] {
    if (auto self = weakSelf.lock()) self->updateDeviceListTitle();
  });
  endRequestWithoutChooser();
}

std::vector<std::shared_ptr<bt::Peripheral>> DeviceManager::getDevices(const std::vector<bt::UUID>& identifiers) {
  return centralManager_->retrievePeripherals(identifiers);
}

std::vector<std::shared_ptr<bt::Peripheral>> DeviceManager::getConnectedDevices(
    const std::vector<bt::UUID>& serviceUUIDs) {
  return centralManager_->retrieveConnectedPeripherals(serviceUUIDs);
}

// Finds devices that passed the filters since a scan start last cleared the map, and returns null
// for any other id.
std::shared_ptr<bt::Peripheral> DeviceManager::getPeripheral(const std::string& deviceId) const {
  const auto found = discoveredPeripherals_.find(deviceId);
  return found == discoveredPeripherals_.end() ? nullptr : found->second;
}

// --- Connection control ---------------------------------------------------------------------------------

void DeviceManager::connect(const std::shared_ptr<Device>& device, double connectionTimeout, ResultCallback callback) {
  const auto& peripheral = device->getPeripheral();
  // One key per device: a second connect to the same device rejects the first, while connects to
  // different devices can wait side by side.
  const std::string key = "connect|" + deviceIdOf(*peripheral);
  registerRequest(callbackMap_, timeoutMap_, key, std::move(callback));
  log({"Connecting to peripheral", peripheral->description()});
  centralManager_->connect(peripheral);
  setConnectionTimeout(key, "Connection timeout.", device, connectionTimeout);
}

void DeviceManager::didConnect(bt::CentralManager&, const std::shared_ptr<bt::Peripheral>& peripheral) {
  log({"Connected to device", peripheral->description()});
  peripheral->discoverServices(std::nullopt);
  resolve("connect|" + deviceIdOf(*peripheral), "Successfully connected.");
}

void DeviceManager::didFailToConnect(bt::CentralManager&, const std::shared_ptr<bt::Peripheral>& peripheral,
                                     const std::optional<bt::BluetoothError>& error) {
  reject("connect|" + deviceIdOf(*peripheral), error ? error->localizedDescription() : "Failed to connect.");
}

void DeviceManager::setOnDisconnected(const std::shared_ptr<Device>& device, ResultCallback callback) {
  // A watch, not a request: a newer one replaces it silently.
  callbackMap_["onDisconnected|" + deviceIdOf(*device->getPeripheral())] = std::move(callback);
}

void DeviceManager::cancelConnect(const std::shared_ptr<Device>& device) {
  const auto& peripheral = device->getPeripheral();
  // Removed before the link is cancelled, so the disconnection this causes does not fire the
  // watch.
  callbackMap_.erase("onDisconnected|" + deviceIdOf(*peripheral));
  centralManager_->cancelPeripheralConnection(peripheral);
}

void DeviceManager::disconnect(const std::shared_ptr<Device>& device, double timeout, ResultCallback callback) {
  const auto& peripheral = device->getPeripheral();
  const std::string key = "disconnect|" + deviceIdOf(*peripheral);
  registerRequest(callbackMap_, timeoutMap_, key, std::move(callback));
  // Without a link there is no disconnection to wait for, so the request is answered at once and
  // no timer is armed.
  if (peripheral->state() != bt::PeripheralState::connected) {
    resolve(key, "Disconnected.");
    return;
  }
  log({"Disconnecting from peripheral", peripheral->description()});
  centralManager_->cancelPeripheralConnection(peripheral);
  setTimeout(key, "Disconnection timeout.", timeout);
}

void DeviceManager::didDisconnectPeripheral(bt::CentralManager&, const std::shared_ptr<bt::Peripheral>& peripheral,
                                            const std::optional<bt::BluetoothError>& error) {
  const std::string id = deviceIdOf(*peripheral);
  // The answer erases the entry, so a watch fires once and has to be set again. It is told of
  // success even when the link broke with an error; only a "disconnect" request hears that error.
  resolve("onDisconnected|" + id, "Disconnected.");
  if (error) {
    log({error->localizedDescription()});
    reject("disconnect|" + id, error->localizedDescription());
  } else {
    resolve("disconnect|" + id, "Successfully disconnected.");
  }
}

void DeviceManager::rejectPendingRequests(const std::string& message) {
  // Keys are collected first because each reject erases from callbackMap_, which would break a
  // loop over it. rfind at position 0 is a prefix test: "connect|A" is collected,
  // "onDisconnected|A" is not.
  std::vector<std::string> keys;
  for (const auto& [key, callback] : callbackMap_) {
    if (key.rfind("onDisconnected|", 0) != 0) keys.push_back(key);
  }
  std::erase_if(callbackMap_, [](const auto& entry) { return entry.first.rfind("onDisconnected|", 0) == 0; });
  for (const auto& key : keys) reject(key, message);
  dismissEarlierChooser();  // nobody answers its choice any more
}

// --- Request bookkeeping --------------------------------------------------------------------------------

void DeviceManager::resolve(const std::string& key, const std::string& message) {
  answerRequest(callbackMap_, timeoutMap_, key, true, message);
}

void DeviceManager::reject(const std::string& key, const std::string& message) {
  answerRequest(callbackMap_, timeoutMap_, key, false, message);
}

void DeviceManager::setTimeout(const std::string& key, const std::string& message, double timeout) {
  // The task holds the manager strongly, but timeoutMap_ refers to the work item only weakly, so
  // the two form no cycle.
  armTimeout(timeoutMap_, key, timeout, [self = shared_from_this(), key, message] { self->reject(key, message); });
}

void DeviceManager::setConnectionTimeout(const std::string& key, const std::string& message,
                                         const std::shared_ptr<Device>& device, double timeout) {
  armTimeout(timeoutMap_, key, timeout, [self = shared_from_this(), key, message, device] {
    // The attempt is given up first; with the rejection alone the link could still come up after
    // the caller was told it had failed.
    self->cancelConnect(device);
    self->reject(key, message);
  });
}

}  // namespace tideway::bluetooth
