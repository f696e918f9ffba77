/*
 * Decides whether an advertisement passes a scan's manufacturer data and service data filters, and
 * reads those filters from a plugin call's options. The two parsers validate the list elements and
 * decode their hexadecimal prefix and mask; the two checks then run such lists against an
 * advertisement through one shared prefix comparison. Nothing is kept between calls, so the caller
 * holds the parsed lists.
 */
#include "bluetooth/ScanFilters.hpp"

#include "bluetooth/Conversion.hpp"

namespace tideway::bluetooth {

namespace {

using platform::foundation::Data;
using json::JsonObject;

// A filter without a prefix accepts every payload, and its mask is then not looked at. With a
// mask, only the bits set in it count: prefix 0x10 with mask 0xF0 accepts a first byte of 0x1F,
// since both sides give 0x10.
bool passesPrefix(const Data& payload, const std::optional<Data>& dataPrefix, const std::optional<Data>& mask) {
  if (!dataPrefix) return true;
  const Data& prefix = *dataPrefix;
  // Must come before the comparisons below, which read as many payload bytes as the prefix has.
  if (payload.size() < prefix.size()) return false;
  if (mask) {
    // The mask has to cover the prefix byte for byte; one of another length makes the filter match
    // nothing.
    if (mask->size() != prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      if ((payload[i] & (*mask)[i]) != (prefix[i] & (*mask)[i])) return false;
    }
    return true;
  }
  return std::equal(prefix.begin(), prefix.end(), payload.begin());
}

// "dataPrefix" or "mask": bytes when the member is text; a member of another type counts as absent.
// False when the text is not hexadecimal.
bool readBytes(const JsonObject& element, const char* key, std::optional<Data>& out, std::optional<std::string>& error) {
  const auto text = element.getString(key);
  if (!text) return true;
  std::string message;
  out = stringToData(*text, &message);
  if (!out) error = message;
  return out.has_value();
}

std::optional<std::uint16_t> companyIdentifierOf(const JsonObject& element) {
  const auto number = element.getDouble("companyIdentifier");
  // The range is tested before the cast because converting an out-of-range double to an integer is
  // undefined. The cast back catches fractions: 76.5 becomes 76, which differs, so the element is
  // refused.
  if (!number || *number < 0 || *number > 65535 || static_cast<double>(static_cast<std::uint16_t>(*number)) != *number) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(*number);
}

}  // namespace

bool ScanFilterUtils::passesManufacturerDataFilter(const platform::bluetooth::AdvertisementData& advertisementData,
                                                   const std::optional<std::vector<ManufacturerDataFilter>>& filters) {
  if (!filters || filters->empty()) return true;
  const auto& manufacturerData = advertisementData.manufacturerData;
  // The first two bytes hold the company. Data of exactly two bytes leaves an empty payload, which
  // still passes a filter without a prefix.
  if (!manufacturerData || manufacturerData->size() < 2) return false;
  const Data& m = *manufacturerData;
  // The low byte comes first: 0x34 0x12 gives 52 + 256 * 18 = 4660, which is 0x1234.
  const unsigned company = m[0] + 256u * m[1];
  const Data payload(m.begin() + 2, m.end());
  for (const auto& filter : *filters) {
    if (filter.companyIdentifier == company && passesPrefix(payload, filter.dataPrefix, filter.mask)) return true;
  }
  return false;
}

bool ScanFilterUtils::passesServiceDataFilter(const platform::bluetooth::AdvertisementData& advertisementData,
                                              const std::optional<std::vector<ServiceDataFilter>>& filters) {
  if (!filters || filters->empty()) return true;
  const auto& serviceData = advertisementData.serviceData;
  if (!serviceData) return false;
  for (const auto& filter : *filters) {
    const auto entry = serviceData->find(filter.serviceUuid);
    if (entry != serviceData->end() && passesPrefix(entry->second, filter.dataPrefix, filter.mask)) return true;
  }
  return false;
}

// An empty result has two meanings, so the caller has to look at `error` to tell a switched-off
// filter from a call to reject. An empty array gives an empty list, which the check treats like no
// filter.
std::optional<std::vector<ManufacturerDataFilter>> getManufacturerDataFilters(const host::PluginCall& call,
                                                                              std::optional<std::string>& error) {
  const auto elements = call.getArray("manufacturerData");
  if (!elements) return std::nullopt;
  std::vector<ManufacturerDataFilter> filters;
  for (const auto& value : *elements) {
    const JsonObject* element = value.asObject();
    const auto companyIdentifier = element ? companyIdentifierOf(*element) : std::nullopt;
    if (!companyIdentifier) return std::nullopt;  // one malformed element switches the filter off
    ManufacturerDataFilter filter{*companyIdentifier, std::nullopt, std::nullopt};
    // Leaving here also drops the filters already read from earlier elements.
    if (!readBytes(*element, "dataPrefix", filter.dataPrefix, error)) return std::nullopt;
    if (!readBytes(*element, "mask", filter.mask, error)) return std::nullopt;
    filters.push_back(std::move(filter));
  }
  return filters;
}

std::optional<std::vector<ServiceDataFilter>> getServiceDataFilters(const host::PluginCall& call,
                                                                    std::optional<std::string>& error) {
  const auto elements = call.getArray("serviceData");
  if (!elements) return std::nullopt;
  std::vector<ServiceDataFilter> filters;
  for (const auto& value : *elements) {
    const JsonObject* element = value.asObject();
    const auto text = element ? element->getString("serviceUuid") : std::nullopt;
    // Text that is not a UUID makes the element malformed, like a missing one.
    const auto serviceUuid = text ? platform::bluetooth::UUID::fromString(*text) : std::nullopt;
    // As with the company above, one bad element gives up the whole list without setting `error`.
    if (!serviceUuid) return std::nullopt;
    ServiceDataFilter filter{*serviceUuid, std::nullopt, std::nullopt};
    if (!readBytes(*element, "dataPrefix", filter.dataPrefix, error)) return std::nullopt;
    if (!readBytes(*element, "mask", filter.mask, error)) return std::nullopt;
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace tideway::bluetooth
