#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/UUID.hpp"
#include "platform/foundation/Value.hpp"

namespace tideway::platform::bluetooth {

// What one advertisement report carries. Every entry may be missing; an entry that is present holds a
// value of its one type.
struct AdvertisementData {
  std::optional<std::string> localName;
  std::optional<int> txPowerLevel;
  std::optional<std::vector<UUID>> serviceUUIDs;
  // Company identifier in the first two bytes (least significant first), then the payload.
  std::optional<foundation::Data> manufacturerData;
  std::optional<std::map<UUID, foundation::Data>> serviceData;
  bool isConnectable = true;
};

}  // namespace tideway::platform::bluetooth
