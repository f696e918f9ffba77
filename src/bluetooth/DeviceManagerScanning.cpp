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

constexpr const char* kStartScanningKey = "startScanning";
constexpr const char* kNoChooserMessage =
    "requestDevice needs a device chooser, but the host has no presenting view controller.";

std::string entryName(const bt::Peripheral& peripheral) { return peripheral.name().value_or("Unknown"); }

// Runs `step` on the main queue later, if the manager is still there then.
void onMainLater(const std::weak_ptr<DeviceManager>& manager, std::function<void(DeviceManager&)> step) {
  platform::dispatch::DispatchQueue::main().async([manager, step = std::move(step)] {
    if (auto self = manager.lock()) step(*self);
  });
}

}  // namespace

void DeviceManager::startScanning(std::vector<bt::UUID> serviceUUIDs, std::optional<std::string> name,
                                  std::optional<std::string> namePrefix,
                                  std::optional<std::vector<ManufacturerDataFilter>> manufacturerDataFilters,
                                  std::optional<std::vector<ServiceDataFilter>> serviceDataFilters,
                                  bool allowDuplicates, DeviceListMode deviceListMode,
                                  std::optional<double> scanDuration, ResultCallback callback,
                                  ScanResultCallback scanResultCallback) {
  registerRequest(callbackMap, timeoutMap, kStartScanningKey, std::move(callback));
  // A chooser still open, or a scan waiting without one, stood for the request just taken over.
  dismissEarlierChooser();
  waitingWithoutChooser = false;

  if (centralManager->isScanning()) {
    stopScan();
    reject(kStartScanningKey, "Already scanning. Stopping now.");
    return;
  }

  discoveredPeripherals.clear();
  this->scanResultCallback = std::move(scanResultCallback);
  this->deviceListMode = deviceListMode;
  this->allowDuplicates = allowDuplicates;
  deviceNameFilter = std::move(name);
  deviceNamePrefixFilter = std::move(namePrefix);
  this->manufacturerDataFilters = std::move(manufacturerDataFilters);
  this->serviceDataFilters = std::move(serviceDataFilters);

  if (deviceListMode != DeviceListMode::none) {
    showDeviceList();
    waitingWithoutChooser = !viewController;
  }

  if (scanDuration) {
    auto item = std::make_shared<platform::dispatch::DispatchWorkItem>([self = shared_from_this()] { self->stopScan(); });
    stopScanWorkItem = item;
    platform::dispatch::DispatchQueue::main().asyncAfter(*scanDuration, item);
  }

  centralManager->scanForPeripherals(serviceUUIDs, bt::ScanOptions{allowDuplicates});

  if (deviceListMode == DeviceListMode::none) resolve(kStartScanningKey, "Scan started.");
}

void DeviceManager::didDiscover(bt::CentralManager&, const std::shared_ptr<bt::Peripheral>& peripheral,
                                const bt::AdvertisementData& advertisementData, int rssi) {
  const auto name = peripheral->name();
  if (peripheral->state() == bt::PeripheralState::connected) {
    log({"found connected device", name.value_or("Unknown")});
    return;
  }
  if (deviceNameFilter && name != deviceNameFilter) return;
  if (deviceNamePrefixFilter && (!name || !name->starts_with(*deviceNamePrefixFilter))) return;
  if (!ScanFilterUtils::passesManufacturerDataFilter(advertisementData, manufacturerDataFilters)) return;
  if (!ScanFilterUtils::passesServiceDataFilter(advertisementData, serviceDataFilters)) return;

  const std::string deviceId = deviceIdOf(*peripheral);
  const bool isNew = !discoveredPeripherals.count(deviceId);
  discoveredPeripherals[deviceId] = peripheral;
  if (!isNew && !allowDuplicates) return;

  log({"New device found: ", name.value_or("Unknown")});
  if (deviceListMode == DeviceListMode::alert || deviceListMode == DeviceListMode::list) {
    onMainLater(weak_from_this(), [peripheral, deviceId](DeviceManager& self) { self.addDeviceListEntry(peripheral, deviceId); });
  } else if (scanResultCallback) {
    scanResultCallback(peripheral, advertisementData, rssi);
  }
}

void DeviceManager::showDeviceList() {
  const DeviceListMode mode = deviceListMode;
  onMainLater(weak_from_this(), [mode](DeviceManager& self) {
    if (mode == DeviceListMode::alert) self.showDeviceListAlert();
    if (mode == DeviceListMode::list) self.showDeviceListView();
  });
}

void DeviceManager::showDeviceListAlert() {
  alertController = ui::AlertController::make(displayString("scanning"), std::nullopt, ui::AlertControllerStyle::alert);
  alertController->addAction(ui::AlertAction::make(displayString("cancel"), ui::AlertActionStyle::cancel,
                                                   [handler = cancellationHandler()](const ui::AlertAction&) { handler(); }));
  if (viewController) viewController->present(alertController, true);
}

void DeviceManager::showDeviceListView() {
  deviceListView = std::make_shared<DeviceListView>();
  if (auto* sheet = deviceListView->sheetPresentationController()) sheet->setDetents({ui::SheetDetent::medium});
  if (viewController) viewController->present(deviceListView, true);
  deviceListView->setTitle(displayString("scanning"));
  deviceListView->setCancelButton(displayString("cancel"), cancellationHandler());
}

void DeviceManager::addDeviceListEntry(const std::shared_ptr<bt::Peripheral>& peripheral, const std::string& deviceId) {
  const std::string name = entryName(*peripheral);
  if (deviceListMode == DeviceListMode::alert && alertController) {
    alertController->addAction(ui::AlertAction::make(name, ui::AlertActionStyle::defaultStyle,
                                                     [handler = selectionHandler(deviceId)](const ui::AlertAction&) { handler(); }));
  } else if (deviceListMode == DeviceListMode::list && deviceListView) {
    deviceListView->addItem(name, selectionHandler(deviceId));
  }
}

void DeviceManager::updateDeviceListTitle() {
  const std::string title = displayString(discoveredPeripherals.empty() ? "noDeviceFound" : "availableDevices");
  if (deviceListMode == DeviceListMode::alert && alertController) alertController->setTitle(title);
  if (deviceListMode == DeviceListMode::list && deviceListView) deviceListView->titleLabel()->setText(title);
}

std::function<void()> DeviceManager::selectionHandler(const std::string& deviceId) {
  return [weakSelf = weak_from_this(), deviceId] {
    auto self = weakSelf.lock();
    if (!self) return;
    log({"Selected device"});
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
  const auto found = displayStrings.find(key);
  return found == displayStrings.end() ? std::string() : found->second;
}

void DeviceManager::dismissEarlierChooser() {
  if (alertController && alertController->presentingViewController()) alertController->dismiss(false);
  if (deviceListView && deviceListView->presentingViewController()) deviceListView->dismiss(false);
}

// Without a presenting view controller nobody can choose or cancel, so the scan's end ends the request.
void DeviceManager::endRequestWithoutChooser() {
  if (!waitingWithoutChooser) return;
  waitingWithoutChooser = false;
  reject(kStartScanningKey, kNoChooserMessage);
}

}  // namespace tideway::bluetooth
