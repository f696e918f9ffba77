// The methods that find peripherals by scanning: "requestDevice" (the user picks one in the chooser),
// "requestLEScan" / "stopLEScan" (every accepted advertisement streams as "onScanResult"), and the scan
// result JSON.
#include "bluetooth/BluetoothLe.hpp"
#include "bluetooth/Conversion.hpp"
#include "bluetooth/Device.hpp"
#include "bluetooth/ResultCallback.hpp"
#include "platform/foundation/ASCIICase.hpp"

namespace tideway::bluetooth {

using json::JsonArray;
using json::JsonObject;

namespace {

// Applies to requestDevice, whose scan is bounded in time; requestLEScan passes no duration.
constexpr double kRequestDeviceScanSeconds = 30;

// The options that narrow both kinds of scan.
struct ScanFilterOptions {
  // The four fields below are optional, so a filter that the call did not give stays distinct from
  // one given with empty content.
  std::vector<platform::bluetooth::UUID> serviceUUIDs;
  std::optional<std::string> name;
  std::optional<std::string> namePrefix;
  std::optional<std::vector<ManufacturerDataFilter>> manufacturerDataFilters;
  std::optional<std::vector<ServiceDataFilter>> serviceDataFilters;
};

// Reads "services", "name", "namePrefix", "manufacturerData" and "serviceData"; nothing after rejecting
// the call.
std::optional<ScanFilterOptions> getScanFilterOptions(BluetoothLe& plugin, const host::PluginCall& call) {
  // When this yields nothing, the call has already been answered with a rejection, so the return
  // must not reject it a second time.
  auto serviceUUIDs = plugin.getServiceUUIDs(call);
  if (!serviceUUIDs) return std::nullopt;
  // The values follow the order of the struct's fields. The two data filters start out absent and
  // are filled in below, where a parse error can still end the function.
  ScanFilterOptions options{std::move(*serviceUUIDs), call.getString("name"), call.getString("namePrefix"),
                            std::nullopt, std::nullopt};
  // Both parsers report through this one variable. The second runs if the first left it unset, so
  // the first error is the one reported and the call is rejected once.
  std::optional<std::string> filterError;
  options.manufacturerDataFilters = getManufacturerDataFilters(call, filterError);
  if (!filterError) options.serviceDataFilters = getServiceDataFilters(call, filterError);
  if (filterError) {
    call.reject(*filterError);
    return std::nullopt;
  }
  return options;
}

}  // namespace

// Checks the options, starts a time-limited scan with a chooser, and answers the call from the
// scan's completion callback. A bad filter or display mode rejects the call before any scan
// starts.
void BluetoothLe::requestDevice(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  deviceManager_->setDisplayStrings(displayStrings_);

  auto filters = getScanFilterOptions(*this, call);
  if (!filters) return;

  const auto displayModeOption = call.getString("displayMode");
  // Matching ignores ASCII case, so "List" becomes "list" and is accepted. A missing option counts
  // as "alert". The rejection below quotes the text as the caller spelled it, for example 'Grid'.
  const std::string displayMode = platform::foundation::asciiLowercased(displayModeOption.value_or("alert"));
  if (displayMode != "alert" && displayMode != "list") {
    call.reject("Invalid displayMode '" + displayModeOption.value_or("") + "'. Use 'alert' or 'list'.");
    return;
  }
  const DeviceListMode mode = displayMode == "list" ? DeviceListMode::list : DeviceListMode::alert;

  // Weak references keep the stored callback from prolonging the life of the plugin or the
  // manager. The manager is captured separately so that the peripheral is looked up in the one
  // that ran this scan, not in whatever deviceManager_ holds later.
  const std::weak_ptr<BluetoothLe> weakSelf = self();
  const std::weak_ptr<DeviceManager> scanningManager = deviceManager_;
  deviceManager_->startScanning(
      std::move(filters->serviceUUIDs), filters->name, filters->namePrefix, std::move(filters->manufacturerDataFilters),
      std::move(filters->serviceDataFilters), false, mode, kRequestDeviceScanSeconds,
      [weakSelf, scanningManager, call](bool success, const std::string& message) {
        // The meaning of the message depends on the flag: on failure it is the rejection text, on
        // success it is the key by which the manager finds the chosen peripheral.
        if (!success) return call.reject(message);
        auto plugin = weakSelf.lock();
        auto manager = scanningManager.lock();
        auto peripheral = manager ? manager->getPeripheral(message) : nullptr;
        // Also covers a plugin or manager destroyed while the chooser was open, so the call still
        // gets an answer.
        if (!plugin || !peripheral) return call.reject("Device not found.");
        call.resolve(getBleDevice(*plugin->getOrCreateDevice(peripheral)));
      },
      [](const auto&, const auto&, int) {});
}

void BluetoothLe::requestLEScan(const PluginCall& call) {
  if (!requireInitialized(call)) return;

  auto filters = getScanFilterOptions(*this, call);
  if (!filters) return;
  const bool allowDuplicates = call.getBool("allowDuplicates", false);

  // The result callback runs for as long as the scan does, so it holds the plugin weakly and drops
  // advertisements that arrive after the plugin is gone.
  const std::weak_ptr<BluetoothLe> weakSelf = self();
  deviceManager_->startScanning(
      std::move(filters->serviceUUIDs), filters->name, filters->namePrefix, std::move(filters->manufacturerDataFilters),
      std::move(filters->serviceDataFilters), allowDuplicates, DeviceListMode::none, std::nullopt,
      plainCallback(call),
      [weakSelf](const std::shared_ptr<platform::bluetooth::Peripheral>& peripheral,
                 const platform::bluetooth::AdvertisementData& advertisementData, int rssi) {
        auto plugin = weakSelf.lock();
        if (!plugin) return;
        // Goes through the same lookup as requestDevice, so both kinds of scan report a peripheral
        // through the plugin's Device object for it.
        auto device = plugin->getOrCreateDevice(peripheral);
        plugin->notifyListeners("onScanResult", getScanResult(*device, advertisementData, rssi));
      });
}

// The initialization check has to come first, because deviceManager_ is dereferenced right after
// it. The call resolves without looking at whether a scan was running.
void BluetoothLe::stopLEScan(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  deviceManager_->stopScan();
  call.resolve();
}

JsonObject BluetoothLe::getScanResult(const Device& device, const platform::bluetooth::AdvertisementData& advertisementData,
                                      int rssi) {
  JsonArray uuids;
  // A missing UUID list gives an empty "uuids" array, so the key is present in every result.
  for (const auto& uuid : advertisementData.serviceUUIDs.value_or(std::vector<UUID>{})) uuids.emplace_back(cbuuidToString(uuid));
  JsonObject result{{"device", getBleDevice(device)},
                    {"rssi", rssi},
                    {"txPower", advertisementData.txPowerLevel.value_or(127)},
                    {"uuids", std::move(uuids)}};
  if (advertisementData.localName) result.set("localName", *advertisementData.localName);
  if (advertisementData.manufacturerData) result.set("manufacturerData", getManufacturerData(*advertisementData.manufacturerData));
  if (advertisementData.serviceData) result.set("serviceData", getServiceData(*advertisementData.serviceData));
  return result;
}

// Splits the data into a 16-bit id, low byte first, and the payload after it. The bytes 34 12 0a
// ff give id 52 + 256 * 18 = 4660 and the object {"4660": "0a ff "}. The space after the last byte
// is part of the format. Empty data gives id 0 with an empty payload.
JsonObject BluetoothLe::getManufacturerData(const platform::foundation::Data& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  unsigned id = 0;
  std::string payload;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::uint8_t byte = data[i];
    if (i == 0) {
      id = byte;
    } else if (i == 1) {
      id += 256u * byte;
    } else {
      payload += kDigits[byte >> 4];
      payload += kDigits[byte & 0x0f];
      payload += ' ';
    }
  }
  return JsonObject{{std::to_string(id), payload}};
}

// Keys are full 128-bit UUID texts. The values are unbroken hexadecimal, unlike the spaced payload
// of getManufacturerData.
JsonObject BluetoothLe::getServiceData(const std::map<UUID, platform::foundation::Data>& serviceData) {
  JsonObject result;
  for (const auto& [uuid, data] : serviceData) result.set(cbuuidToString(uuid), toHexString(data));
  return result;
}

}  // namespace tideway::bluetooth
