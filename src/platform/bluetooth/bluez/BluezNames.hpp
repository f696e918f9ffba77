#pragma once

namespace tideway::platform::bluetooth::bluez {

// BlueZ's bus name and the interfaces of its object tree.
inline constexpr const char* kService = "org.bluez";
inline constexpr const char* kAdapter = "org.bluez.Adapter1";
inline constexpr const char* kDevice = "org.bluez.Device1";
inline constexpr const char* kGattService = "org.bluez.GattService1";
inline constexpr const char* kGattCharacteristic = "org.bluez.GattCharacteristic1";
inline constexpr const char* kGattDescriptor = "org.bluez.GattDescriptor1";

}  // namespace tideway::platform::bluetooth::bluez
