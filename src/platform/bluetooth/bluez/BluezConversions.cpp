/*
 * Translates between BlueZ's D-Bus values and the platform's Bluetooth types, in both directions.
 * Incoming UUID text, whether from UUIDs lists or the keys of ServiceData, goes through uuidFrom,
 * so one service compares equal wherever it was named. Outgoing UUIDs go through bluezText. Input
 * of the wrong type or shape is skipped or leaves a field unset, and is not reported as an error.
 * Nothing is kept between calls but constant tables.
 */
#include "platform/bluetooth/bluez/BluezConversions.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/bluetooth/Attributes.hpp"

namespace tideway::platform::bluetooth::bluez {

namespace {

// Characters 8 to 35 of a UUID on the Bluetooth base, in lower case, so it must be compared with
// lowered text.
constexpr std::string_view kBaseSuffix = "-0000-1000-8000-00805f9b34fb";

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char can hold.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::optional<UUID> uuidFrom(const std::string& text) {
  const std::string lowered = lower(text);
  // "0000180D-0000-1000-8000-00805F9B34FB" is lowered, matches and gives "180d". The leading four
  // zeros are required: "0001180d-" with the same ending needs 32 bits, so it keeps its full form
  // instead of being cut to a wrong short one.
  if (lowered.size() == 36 && lowered.compare(0, 4, "0000") == 0 && lowered.compare(8, kBaseSuffix.size(), kBaseSuffix) == 0) {
    return UUID::fromString(lowered.substr(4, 4));
  }
  return UUID::fromString(text);
}

// A value that is no string list gives an empty result, and an entry that does not parse is left
// out without affecting the others.
std::vector<UUID> uuidsFrom(const dbus::Variant& strings) {
  std::vector<UUID> uuids;
  for (const auto& text : strings.strings().value_or(std::vector<std::string>{})) {
    if (auto uuid = uuidFrom(text)) uuids.push_back(*uuid);
  }
  return uuids;
}

namespace {

const dbus::Variant* find(const dbus::Properties& properties, const char* name) {
  auto found = properties.find(name);
  return found == properties.end() ? nullptr : &found->second;
}

// Only the first entry is used, even if the device sent several. The type check comes first
// because the child accesses below rely on the a{qv} layout.
std::optional<foundation::Data> manufacturerData(const dbus::Variant& entries) {
  if (!entries.hasType("a{qv}") || entries.childCount() == 0) return std::nullopt;
  const dbus::Variant entry = entries.child(0);
  const auto company = entry.child(0).integer();
  const auto payload = entry.child(1).unboxed().bytes();
  if (!company || !payload) return std::nullopt;
  // Puts the 16-bit identifier back in front of the payload, low byte first: 0x1234 with payload
  // AA becomes 34 12 AA.
  foundation::Data data{static_cast<std::uint8_t>(*company & 0xff), static_cast<std::uint8_t>(*company >> 8)};
  data.insert(data.end(), payload->begin(), payload->end());
  return data;
}

std::optional<std::map<UUID, foundation::Data>> serviceData(const dbus::Variant& entries) {
  if (!entries.hasType("a{sv}")) return std::nullopt;
  std::map<UUID, foundation::Data> out;
  for (const auto& [text, value] : dbus::propertiesFrom(entries)) {
    auto uuid = uuidFrom(text);
    auto bytes = value.bytes();
    if (uuid && bytes) out[*uuid] = *bytes;
  }
  // Entries without a readable UUID or bytes were skipped above; if none is left, the field stays
  // unset rather than holding an empty map.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

// A property the device lacks leaves its field unset, so callers can tell "not advertised" from a
// value.
AdvertisementData advertisementFrom(const dbus::Properties& device) {
  AdvertisementData data;
  if (const auto* name = find(device, "Name")) data.localName = name->string();
  if (const auto* power = find(device, "TxPower")) {
    if (auto level = power->integer()) data.txPowerLevel = static_cast<int>(*level);
  }
  if (const auto* uuids = find(device, "UUIDs")) {
    auto list = uuidsFrom(*uuids);
    if (!list.empty()) data.serviceUUIDs = std::move(list);
  }
  if (const auto* manufacturer = find(device, "ManufacturerData")) data.manufacturerData = manufacturerData(*manufacturer);
  if (const auto* services = find(device, "ServiceData")) data.serviceData = serviceData(*services);
  return data;
}

// A UUID both listed and used as a service data key appears twice in the result, so use it for
// membership tests, not for counting. Service data counts by its key alone, even where serviceData
// would drop the entry for unreadable bytes.
std::vector<UUID> advertisedServices(const dbus::Properties& device) {
  std::vector<UUID> services;
  if (const auto* uuids = find(device, "UUIDs")) services = uuidsFrom(*uuids);
  if (const auto* data = find(device, "ServiceData")) {
    for (const auto& [text, value] : dbus::propertiesFrom(*data)) {
      if (auto uuid = uuidFrom(text)) services.push_back(*uuid);
    }
  }
  return services;
}

std::uint32_t propertiesFromFlags(const std::vector<std::string>& flags) {
  namespace Property = CharacteristicProperty;
  static const std::map<std::string, std::uint32_t> bits = {
      {"broadcast", Property::broadcast},
      {"read", Property::read},
      {"write-without-response", Property::writeWithoutResponse},
      {"write", Property::write},
      {"notify", Property::notify},
      {"indicate", Property::indicate},
      {"authenticated-signed-writes", Property::authenticatedSignedWrites},
      // These two come from the extended properties descriptor, so the characteristic has one.
      {"extended-properties", Property::extendedProperties},
      {"reliable-write", Property::extendedProperties},
      {"writable-auxiliaries", Property::extendedProperties},
  };
  std::uint32_t properties = 0;
  for (const auto& flag : flags) {
    // A flag missing from the table adds no bit. Several flags may share one: "read" with
    // "reliable-write" gives read | extendedProperties.
    auto bit = bits.find(flag);
    if (bit != bits.end()) properties |= bit->second;
  }
  return properties;
}

foundation::Value descriptorValue(const UUID& uuid, const foundation::Data& bytes) {
  static const UUID userDescription = *UUID::fromString("2901");
  static const std::vector<UUID> numbers = {*UUID::fromString("2900"), *UUID::fromString("2902"),
                                            *UUID::fromString("2903")};
  if (uuid == userDescription) return foundation::Value(std::string(bytes.begin(), bytes.end()));
  // The number form needs exactly two bytes, low byte first: 01 00 gives 1 and 00 01 gives 256.
  // Any other length falls through to raw bytes, which also keeps the indexing in range.
  if (std::find(numbers.begin(), numbers.end(), uuid) != numbers.end() && bytes.size() == 2) {
    return foundation::Value(static_cast<std::int64_t>(bytes[0] | (bytes[1] << 8)));
  }
  return foundation::Value(bytes);
}

std::string bluezText(const UUID& uuid) { return lower(uuid.fullString()); }

// The result is a floating reference, which the call it is passed to normally takes over; a caller
// that does not pass it on must sink and release it.
GVariant* discoveryFilter(const std::vector<UUID>& services, bool duplicateData) {
  GVariantBuilder uuids;
  // The explicit array type lets the builder end with no elements, so an empty service list still
  // makes a valid, empty "as".
  g_variant_builder_init(&uuids, G_VARIANT_TYPE("as"));
  for (const auto& uuid : services) g_variant_builder_add(&uuids, "s", bluezText(uuid).c_str());
  GVariantBuilder filter;
  g_variant_builder_init(&filter, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&filter, "{sv}", "Transport", g_variant_new_string("le"));
  g_variant_builder_add(&filter, "{sv}", "UUIDs", g_variant_builder_end(&uuids));
  g_variant_builder_add(&filter, "{sv}", "DuplicateData", g_variant_new_boolean(duplicateData));
  // g_variant_new ends and consumes the filter builder here, so it needs no clearing.
  return g_variant_new("(a{sv})", &filter);
}

}  // namespace tideway::platform::bluetooth::bluez
