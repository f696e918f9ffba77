/*
 * Keeps a list of categories with unique identifiers behind a mutex; readers get copies, so a
 * later set leaves what they hold unchanged.
 */
#include "platform/usernotifications/embedded/NotificationCategories.hpp"

#include <algorithm>

namespace tideway::platform::usernotifications::embedded {

void NotificationCategories::set(std::vector<NotificationCategory> categories) {
  std::vector<NotificationCategory> unique;
  for (auto& category : categories) {
    auto same = std::find_if(unique.begin(), unique.end(),
                             [&](const NotificationCategory& c) { return c.identifier == category.identifier; });
    // A repeated identifier takes over the place of the first one in the list: A1, B, A2 becomes
    // A2, B.
    if (same != unique.end()) {
      *same = std::move(category);
    } else {
      unique.push_back(std::move(category));
    }
  }
  // Only the replacement needs the lock; the new list was built from local data.
  std::lock_guard lock(mutex_);
  categories_ = std::move(unique);
}

std::vector<NotificationCategory> NotificationCategories::all() const {
  std::lock_guard lock(mutex_);
  return categories_;
}

std::optional<NotificationCategory> NotificationCategories::named(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  for (const auto& category : categories_) {
    if (category.identifier == identifier) return category;
  }
  return std::nullopt;
}

}  // namespace tideway::platform::usernotifications::embedded
