#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/usernotifications/NotificationCategory.hpp"

namespace tideway::platform::usernotifications::embedded {

// The store's setting that keeps the categories the application registered last, for a process that
// shows its notifications while it is closed (the delivery agent).
inline constexpr const char* kCategoriesSetting = "categories";

// The stored form of categories (JSON text); decodeCategories gives nothing for text that is not one.
std::string encodeCategories(const std::vector<NotificationCategory>& categories);
std::optional<std::vector<NotificationCategory>> decodeCategories(const std::string& text);

}  // namespace tideway::platform::usernotifications::embedded
