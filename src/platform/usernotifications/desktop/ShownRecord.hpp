#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tideway::platform::usernotifications::desktop {

// Which notifications of a store are on the notification service, and their ids there, written down
// by the process that shows them (the application or the delivery agent) in the store's folder, so
// that the other, once it delivers, closes them on removal and replaces them on repeat. Ids count only
// for the service that gave them (its name on the bus), as a restarted service starts over.
struct ShownRecord {
  static constexpr const char* kFileName = "notifications.shown.json";

  std::string service;                            // the service's unique name on the bus
  std::map<std::string, std::uint32_t> serverIds;  // by request identifier

  // An empty record for a file that is missing or unreadable.
  static ShownRecord load(const std::string& path);
  // Whole or not at all. False when it cannot be written.
  bool save(const std::string& path) const;
};

}  // namespace tideway::platform::usernotifications::desktop
