#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bluetooth/AdvertisementData.hpp"
#include "platform/bluetooth/CentralManager.hpp"
#include "platform/bluetooth/UUID.hpp"
#include "platform/foundation/Value.hpp"

namespace tideway::platform::bluetooth::sim {

// The simulated Bluetooth world as the world file describes it: the adapter's first state reports and
// the virtual peripherals, their advertisements, links and GATT databases. Times are in milliseconds
// of the dispatch clock; an error text makes that operation fail with it.

struct WorldDescriptor {
  explicit WorldDescriptor(UUID uuid) : uuid(std::move(uuid)) {}
  UUID uuid;
  std::optional<foundation::Value> value;  // text, number or bytes
  double delayMs = 0;
  std::optional<std::string> readError;
  std::optional<std::string> writeError;
};

struct WorldNotifications {
  double intervalMs = 1000;
  std::vector<foundation::Data> values;  // sent in turn, from the start again after the last
};

struct WorldCharacteristic {
  explicit WorldCharacteristic(UUID uuid) : uuid(std::move(uuid)) {}
  UUID uuid;
  std::uint32_t properties = 0;
  std::optional<foundation::Data> value;
  double delayMs = 0;  // answers to reads, writes and notification changes
  std::optional<WorldNotifications> notifications;
  std::optional<std::string> readError;
  std::optional<std::string> writeError;
  std::optional<std::string> notifyError;
  std::optional<std::string> descriptorsError;
  std::vector<WorldDescriptor> descriptors;
};

struct WorldService {
  explicit WorldService(UUID uuid) : uuid(std::move(uuid)) {}
  UUID uuid;
  std::optional<std::string> characteristicsError;
  std::vector<WorldCharacteristic> characteristics;
};

struct WorldAdvertisement {
  double intervalMs = 100;
  AdvertisementData data;
};

// How a link comes up (connect) or goes down on request (disconnect).
struct WorldLinkStep {
  double delayMs = 0;
  std::optional<std::string> error;
  bool never = false;  // the answer never comes
};

struct WorldPeripheral {
  explicit WorldPeripheral(UUID id) : id(std::move(id)) {}
  UUID id;
  std::optional<std::string> name;
  int rssi = -60;
  std::optional<WorldAdvertisement> advertisement;  // absent: not advertising
  bool known = true;                                 // found by identifier lookups
  bool connectedToSystem = false;                    // found by connected-peripheral lookups
  WorldLinkStep connect{20, std::nullopt, false};
  WorldLinkStep disconnect{10, std::nullopt, false};
  int mtu = kDefaultMtu;
  std::vector<WorldService> services;
  std::optional<std::string> servicesError;
  double rssiDelayMs = 0;
  std::optional<std::string> rssiError;

  // Nothing when the peripheral has no such characteristic in that service.
  const WorldCharacteristic* characteristic(const UUID& service, const UUID& characteristic) const;
};

struct World {
  std::vector<ManagerState> adapter{ManagerState::poweredOn};
  std::vector<WorldPeripheral> peripherals;

  const WorldPeripheral* find(const UUID& id) const;
};

// Nothing, and the reason, when the text is not a world.
std::optional<World> parseWorld(std::string_view text, std::string& error);
std::optional<World> loadWorldFile(const std::string& path, std::string& error);

std::optional<ManagerState> managerStateNamed(std::string_view name);
std::optional<std::uint32_t> characteristicPropertyNamed(std::string_view name);

// The world file's byte text: two hexadecimal digits per byte, either case.
std::optional<foundation::Data> dataFromHex(std::string_view text);
std::string hexFromData(const foundation::Data& data);

}  // namespace tideway::platform::bluetooth::sim
