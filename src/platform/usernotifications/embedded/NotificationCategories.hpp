#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/usernotifications/NotificationCategory.hpp"

namespace tideway::platform::usernotifications::embedded {

// The categories the application registered with the embedded center, looked up by identifier when a
// notification is shown or answered. Any thread.
class NotificationCategories {
 public:
  NotificationCategories() = default;
  NotificationCategories(const NotificationCategories&) = delete;
  NotificationCategories& operator=(const NotificationCategories&) = delete;

  // Replaces them all; of categories with one identifier, the last one given counts.
  void set(std::vector<NotificationCategory> categories);
  std::vector<NotificationCategory> all() const;
  std::optional<NotificationCategory> named(const std::string& identifier) const;

 private:
  mutable std::mutex mutex_;
  std::vector<NotificationCategory> categories_;
};

}  // namespace tideway::platform::usernotifications::embedded
