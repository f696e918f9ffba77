#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/AdvertisementData.hpp"
#include "platform/bluetooth/UUID.hpp"
#include "platform/dbus/Variant.hpp"
#include "platform/foundation/Value.hpp"

namespace tideway::platform::bluetooth::bluez {

// BlueZ's UUID text (128-bit, lower case) as a UUID; a 16-bit UUID on the Bluetooth base keeps its
// short form ("180D"), as the platform writes it.
std::optional<UUID> uuidFrom(const std::string& text);
std::vector<UUID> uuidsFrom(const dbus::Variant& strings);

// What a device's properties say of its latest advertisement: Name, TxPower, UUIDs, ManufacturerData
// (the first company's, its identifier in front, least significant byte first) and ServiceData.
AdvertisementData advertisementFrom(const dbus::Properties& device);

// The service UUIDs a device advertises, with those of its service data.
std::vector<UUID> advertisedServices(const dbus::Properties& device);

// A characteristic's Flags as the property bits.
std::uint32_t propertiesFromFlags(const std::vector<std::string>& flags);

// A descriptor's bytes as the platform hands them out: text for a user description (2901), a number
// for the extended properties, client and server configuration (2900, 2902, 2903), bytes otherwise.
foundation::Value descriptorValue(const UUID& uuid, const foundation::Data& bytes);

// SetDiscoveryFilter's argument: Bluetooth LE only, these services, duplicates reported or not.
GVariant* discoveryFilter(const std::vector<UUID>& services, bool duplicateData);

// The lower-case 128-bit text BlueZ uses.
std::string bluezText(const UUID& uuid);

}  // namespace tideway::platform::bluetooth::bluez
