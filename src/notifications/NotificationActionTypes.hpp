#pragma once

#include <string>
#include <vector>

#include "json/Json.hpp"
#include "platform/usernotifications/NotificationCategory.hpp"
#include "platform/usernotifications/UserNotificationCenter.hpp"

namespace tideway::notifications {

// The built-in category, registered ahead of the web application's action types.
inline constexpr const char* kGeneralCategoryIdentifier = "GENERAL";

// "GENERAL" followed by the categories of `types` (those without an id are logged and skipped).
std::vector<platform::usernotifications::NotificationCategory> makeCategories(const std::vector<json::JsonObject>& types,
                                                                             const std::string& pluginId);
// Builds the categories and registers them with the center, replacing every earlier registration.
void makeActionTypes(const std::vector<json::JsonObject>& types, const std::string& pluginId,
                     platform::usernotifications::UserNotificationCenter& center);
std::vector<platform::usernotifications::NotificationAction> makeActions(const std::vector<json::JsonObject>& actions,
                                                                         const std::string& pluginId);
// One option at most, by priority: foreground, destructive, authentication required.
platform::usernotifications::NotificationActionOptions makeActionOptions(const json::JsonObject& action);
// One option at most, by priority: custom dismiss, CarPlay, hidden-previews title, hidden-previews subtitle.
platform::usernotifications::NotificationCategoryOptions makeCategoryOptions(const json::JsonObject& type);

}  // namespace tideway::notifications
