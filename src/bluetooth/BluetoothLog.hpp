#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tideway::bluetooth {

// The Bluetooth subsystem's console lines: the prefix "⚡️  BluetoothLe -", then each item preceded by
// the separator, then the terminator, through the host's log at debug: a trace of every step.
void log(const std::vector<std::string>& items, std::string_view separator = " ", std::string_view terminator = "\n");

inline constexpr const char* kLogPrefix = "\u26A1\uFE0F  BluetoothLe -";

}  // namespace tideway::bluetooth
