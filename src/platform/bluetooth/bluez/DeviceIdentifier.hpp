#pragma once

#include <string_view>

#include "platform/bluetooth/UUID.hpp"

namespace tideway::platform::bluetooth::bluez {

// The identifier a peripheral has for one application: a name-based UUID (RFC 4122, version 5, SHA-1)
// of the application id, the adapter's address and the device's address. Stable across launches,
// different for each application and adapter, and it does not show the device's address.
UUID deviceIdentifier(std::string_view applicationId, std::string_view adapterAddress, std::string_view deviceAddress);

// RFC 4122's name-based UUID, version 5 (SHA-1), of a name in a name space.
UUID nameBasedUuid(const UUID& nameSpace, std::string_view name);

}  // namespace tideway::platform::bluetooth::bluez
