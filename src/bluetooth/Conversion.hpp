#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/bluetooth/UUID.hpp"
#include "platform/foundation/Value.hpp"

namespace tideway::bluetooth {

// The text forms in which Bluetooth values travel to and from the web application: bytes as lower-case
// hexadecimal text, UUIDs as lower-case 128-bit text.

std::string toHexString(const platform::foundation::Data& data);

// Two hexadecimal digits per byte, either case. Nothing for other text, and `error` then holds the
// message the call that supplied the text is rejected with.
std::optional<platform::foundation::Data> stringToData(std::string_view text, std::string* error = nullptr);

// 16- and 32-bit UUIDs widened with the Bluetooth base UUID.
std::string cbuuidToString(const platform::bluetooth::UUID& uuid);

// Text as its UTF-8 bytes, bytes as they are, a number that fits 16 unsigned bits as two bytes (low
// byte first); anything else gives the empty text.
std::string descriptorValueToString(const platform::foundation::Value& value);

}  // namespace tideway::bluetooth
