// Placeholder bodies for scanning and the device chooser until they are built; this file is replaced
// wholesale by the scanning work.
#include "bluetooth/DeviceManager.hpp"

namespace tideway::bluetooth {

void DeviceManager::startScanning(std::vector<platform::bluetooth::UUID>, std::optional<std::string>,
                                  std::optional<std::string>, std::optional<std::vector<ManufacturerDataFilter>>,
                                  std::optional<std::vector<ServiceDataFilter>>, bool, DeviceListMode,
                                  std::optional<double>, ResultCallback callback, ScanResultCallback) {
  if (callback) callback(false, "Scanning is not available yet.");
}

void DeviceManager::didDiscover(platform::bluetooth::CentralManager&,
                                const std::shared_ptr<platform::bluetooth::Peripheral>&,
                                const platform::bluetooth::AdvertisementData&, int) {}

void DeviceManager::showDeviceList() {}
void DeviceManager::showDeviceListAlert() {}
void DeviceManager::showDeviceListView() {}
void DeviceManager::addDeviceListEntry(const std::shared_ptr<platform::bluetooth::Peripheral>&, const std::string&) {}
void DeviceManager::updateDeviceListTitle() {}

}  // namespace tideway::bluetooth
