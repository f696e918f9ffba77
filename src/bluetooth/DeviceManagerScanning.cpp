// The scanning half of DeviceManager: starting a scan, the pipeline every advertisement report runs
// through, and the device chooser that a scan with a chooser mode feeds.
#include "bluetooth/BluetoothLog.hpp"
#include "bluetooth/DeviceListView.hpp"
#include "bluetooth/DeviceManager.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/ui/AlertController.hpp"

namespace tideway::bluetooth {

namespace bt = platform::bluetooth;
namespace ui = platform::ui;

namespace {

// All scans share this key, so at most one scan request is pending at a time.
constexpr const char* kStartScanningKey = "startScanning";
constexpr const char* kNoChooserMessage =
    "requestDevice needs a device chooser, but the host has no presenting view controller.";

std::string entryName(const bt::Peripheral& peripheral) { return peripheral.name().value_or("Unknown"); }

// Runs `step` on the main queue later, if the manager is still there then.
void onMainLater(const std::weak_ptr<DeviceManager>& manager, std::function<void(DeviceManager&)> step) {
  // The main queue runs steps in the order they were posted, so a chooser is built before the
  // entries and the title change queued after it.
  platform::dispatch::DispatchQueue::main().async([manager, step = std::move(step)] {
    if (auto self = manager.lock()) step(*self);
  });
}

}  // namespace

// Without a chooser the request is answered as soon as the scan starts, and accepted reports go to
// scanResultCallback. With one it stays pending, and a choice answers it with the device id. When
// scanDuration runs out only the scan stops; an open chooser still waits for the user.
void DeviceManager::startScanning(std::vector<bt::UUID> serviceUUIDs, std::optional<std::string> name,
                                  std::optional<std::string> namePrefix,
                                  std::optional<std::vector<ManufacturerDataFilter>> manufacturerDataFilters,
                                  std::optional<std::vector<ServiceDataFilter>> serviceDataFilters,
                                  bool allowDuplicates, DeviceListMode deviceListMode,
                                  std::optional<double> scanDuration, ResultCallback callback,
                                  ScanResultCallback scanResultCallback) {
  registerRequest(callbackMap_, timeoutMap_, kStartScanningKey, std::move(callback));
  // A chooser still open, or a scan waiting without one, stood for the request just taken over.
  dismissEarlierChooser();
  // Cleared before the stopScan below, which would otherwise reject the new request with
  // kNoChooserMessage.
  waitingWithoutChooser_ = false;

  // A start during a running scan acts as a stop: the new request is rejected too, and the caller
  // has to start again.
  if (centralManager_->isScanning()) {
    stopScan();
    reject(kStartScanningKey, "Already scanning. Stopping now.");
    return;
  }

  // Makes every device count as new again and lets the chooser title tell whether this scan found
  // any.
  discoveredPeripherals_.clear();
  this->scanResultCallback_ = std::move(scanResultCallback);
  this->deviceListMode_ = deviceListMode;
  this->allowDuplicates_ = allowDuplicates;
  deviceNameFilter_ = std::move(name);
  deviceNamePrefixFilter_ = std::move(namePrefix);
  this->manufacturerDataFilters_ = std::move(manufacturerDataFilters);
  this->serviceDataFilters_ = std::move(serviceDataFilters);

  if (deviceListMode != DeviceListMode::none) {
    showDeviceList();
    waitingWithoutChooser_ = !viewController_;
  }

  if (scanDuration) {
    auto item = std::make_shared<platform::dispatch::DispatchWorkItem>([self = shared_from_this()] { self->stopScan(); });
    stopScanWorkItem_ = item;
    platform::dispatch::DispatchQueue::main().asyncAfter(*scanDuration, item);
  }

  // Started last, because each report is judged by the filters and the mode stored above.
  centralManager_->scanForPeripherals(serviceUUIDs, bt::ScanOptions{allowDuplicates});

  if (deviceListMode == DeviceListMode::none) resolve(kStartScanningKey, "Scan started.");
}

void DeviceManager::didDiscover(bt::CentralManager&, const std::shared_ptr<bt::Peripheral>& peripheral,
                                const bt::AdvertisementData& advertisementData, int rssi) {
  const auto name = peripheral->name();
  if (peripheral->state() == bt::PeripheralState::connected) {
    log({"found connected device", name.value_or("Unknown")});
    return;
  }
  // An unset name filter lets every device through, and a device without a name fails either
  // filter that is set. With "Sensor" as the name, "Sensor 2" is dropped; with "Sensor" as the
  // prefix, it passes.
  if (deviceNameFilter_ && name != deviceNameFilter_) return;
  if (deviceNamePrefixFilter_ && (!name || !name->starts_with(*deviceNamePrefixFilter_))) return;
  if (!ScanFilterUtils::passesManufacturerDataFilter(advertisementData, manufacturerDataFilters_)) return;
  if (!ScanFilterUtils::passesServiceDataFilter(advertisementData, serviceDataFilters_)) return;

  const std::string deviceId = deviceIdOf(*peripheral);
  // Read before the insert below, after which every device would count as known. The stored
  // peripheral is refreshed on repeats too, but a repeat goes no further unless allowDuplicates_
  // is set.
  const bool isNew = !discoveredPeripherals_.count(deviceId);
  discoveredPeripherals_[deviceId] = peripheral;
  if (!isNew && !allowDuplicates_) return;

  log({"New device found: ", name.value_or("Unknown")});
  if (deviceListMode_ == DeviceListMode::alert || deviceListMode_ == DeviceListMode::list) {
    onMainLater(weak_from_this(), [peripheral, deviceId](DeviceManager& self) { self.addDeviceListEntry(peripheral, deviceId); });
  } else if (scanResultCallback_) {
    scanResultCallback_(peripheral, advertisementData, rssi);
  }
}

void DeviceManager::showDeviceList() {
  const DeviceListMode mode = deviceListMode_;
  onMainLater(weak_from_this(), [mode](DeviceManager& self) {
    if (mode == DeviceListMode::alert) self.showDeviceListAlert();
    if (mode == DeviceListMode::list) self.showDeviceListView();
  });
}

void DeviceManager::showDeviceListAlert() {
  // The alert starts with only the cancel button; addDeviceListEntry adds the device buttons as
  // reports arrive.
  alertController_ =
      ui::AlertController::make(displayString("scanning"), std::nullopt, ui::AlertControllerStyle::alert);
  alertController_->addAction(ui::AlertAction::make(displayString("cancel"), ui::AlertActionStyle::cancel,
                                                   [handler = cancellationHandler()](const ui::AlertAction&) { handler(); }));
  if (viewController_) viewController_->present(alertController_, true);
}

void DeviceManager::showDeviceListView() {
  deviceListView_ = std::make_shared<DeviceListView>();
  if (auto* sheet = deviceListView_->sheetPresentationController()) sheet->setDetents({ui::SheetDetent::medium});
  if (viewController_) viewController_->present(deviceListView_, true);
  // Setting the texts after present works whether or not the view has loaded, since the sheet
  // creates its widgets in its constructor.
  deviceListView_->setTitle(displayString("scanning"));
  deviceListView_->setCancelButton(displayString("cancel"), cancellationHandler());
}

void DeviceManager::addDeviceListEntry(const std::shared_ptr<bt::Peripheral>& peripheral, const std::string& deviceId) {
  const std::string name = entryName(*peripheral);
  // Checked when the step runs, not when it was posted: an entry is dropped if no chooser of the
  // current mode has been built.
  if (deviceListMode_ == DeviceListMode::alert && alertController_) {
    alertController_->addAction(ui::AlertAction::make(name, ui::AlertActionStyle::defaultStyle,
                                                     [handler = selectionHandler(deviceId)](const ui::AlertAction&) { handler(); }));
  } else if (deviceListMode_ == DeviceListMode::list && deviceListView_) {
    deviceListView_->addItem(name, selectionHandler(deviceId));
  }
}

void DeviceManager::updateDeviceListTitle() {
  // The map holds only accepted devices, so a scan whose reports were all filtered out ends with
  // the noDeviceFound title.
  const std::string title = displayString(discoveredPeripherals_.empty() ? "noDeviceFound" : "availableDevices");
  if (deviceListMode_ == DeviceListMode::alert && alertController_) alertController_->setTitle(title);
  if (deviceListMode_ == DeviceListMode::list && deviceListView_) {
    // The scan has ended: the chooser no longer looks busy (the title says what was found).
    deviceListView_->progressIndication()->stopAnimating();
    deviceListView_->titleLabel()->setText(title);
  }
}

std::function<void()> DeviceManager::selectionHandler(const std::string& deviceId) {
  // Weak, because the manager owns the chooser that stores this handler; a strong capture would
  // keep both alive.
  return [weakSelf = weak_from_this(), deviceId] {
    auto self = weakSelf.lock();
    if (!self) return;
    log({"Selected device"});
    // The scan stops before the callback runs, so a callback that starts a new scan at once does
    // not meet one still running.
    self->stopScan();
    self->resolve(kStartScanningKey, deviceId);
  };
}

std::function<void()> DeviceManager::cancellationHandler() {
  return [weakSelf = weak_from_this()] {
    auto self = weakSelf.lock();
    if (!self) return;
    log({"Cancelled request device."});
    self->stopScan();
    self->reject(kStartScanningKey, "requestDevice cancelled.");
  };
}

std::string DeviceManager::displayString(const std::string& key) const {
  const auto found = displayStrings_.find(key);
  return found == displayStrings_.end() ? std::string() : found->second;
}

// Closes only a chooser that is being presented. The list is closed through dismiss, not
// dismissPopover, so its cancel handler does not run and reject the request that replaced the
// earlier one.
void DeviceManager::dismissEarlierChooser() {
  if (alertController_ && alertController_->presentingViewController()) alertController_->dismiss(false);
  if (deviceListView_ && deviceListView_->presentingViewController()) deviceListView_->dismiss(false);
}

// Without a presenting view controller nobody can choose or cancel, so the scan's end ends the request.
void DeviceManager::endRequestWithoutChooser() {
  if (!waitingWithoutChooser_) return;
  // Reset before the reject, since the callback may start another scan that sets the flag anew.
  waitingWithoutChooser_ = false;
  reject(kStartScanningKey, kNoChooserMessage);
}

}  // namespace tideway::bluetooth
