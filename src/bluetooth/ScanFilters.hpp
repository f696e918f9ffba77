#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/PluginCall.hpp"
#include "platform/bluetooth/AdvertisementData.hpp"
#include "platform/bluetooth/UUID.hpp"
#include "platform/foundation/Value.hpp"

namespace tideway::bluetooth {

// Narrows a scan to advertisements whose manufacturer data carries the company and starts with the
// (masked) prefix.
struct ManufacturerDataFilter {
  std::uint16_t companyIdentifier = 0;
  std::optional<platform::foundation::Data> dataPrefix;
  std::optional<platform::foundation::Data> mask;
};

// Narrows a scan to advertisements that carry data for the service, starting with the (masked) prefix.
struct ServiceDataFilter {
  platform::bluetooth::UUID serviceUuid;
  std::optional<platform::foundation::Data> dataPrefix;
  std::optional<platform::foundation::Data> mask;
};

// The advertisement checks of the discovery pipeline. Filters in one list are alternatives; an absent
// or empty list lets everything pass.
struct ScanFilterUtils {
  static bool passesManufacturerDataFilter(const platform::bluetooth::AdvertisementData& advertisementData,
                                           const std::optional<std::vector<ManufacturerDataFilter>>& filters);
  static bool passesServiceDataFilter(const platform::bluetooth::AdvertisementData& advertisementData,
                                      const std::optional<std::vector<ServiceDataFilter>>& filters);
};

// The option parsers for "manufacturerData" and "serviceData". A missing or malformed option gives no
// list (that kind of filtering is off). Hexadecimal text that cannot be read gives no list and sets
// `error` to the message the call is to be rejected with.
std::optional<std::vector<ManufacturerDataFilter>> getManufacturerDataFilters(const host::PluginCall& call,
                                                                              std::optional<std::string>& error);
std::optional<std::vector<ServiceDataFilter>> getServiceDataFilters(const host::PluginCall& call,
                                                                    std::optional<std::string>& error);

}  // namespace tideway::bluetooth
