/*
 * Turns an application's JSON action types into notification categories with their actions and
 * hands the whole set to the notification center. makeActionTypes passes on what makeCategories
 * builds; that calls makeActions for a type's "actions" and makeCategoryOptions for its flags, and
 * makeActions gets its flags from makeActionOptions. Nothing is kept between calls. An entry
 * without an id is logged and skipped while its neighbours are still made; other missing fields
 * fall back to defaults.
 */
#include "notifications/NotificationActionTypes.hpp"

#include "host/HostLog.hpp"

namespace tideway::notifications {

namespace un = platform::usernotifications;
using json::JsonObject;

namespace {

void logMissingId(const std::string& pluginId, const char* what) {
  host::HostLog::print({"\u26A1\uFE0F ", pluginId, "-", what}, " ", "\n");
}

}  // namespace

std::vector<un::NotificationCategory> makeCategories(const std::vector<JsonObject>& types, const std::string& pluginId) {
  std::vector<un::NotificationCategory> categories;
  // Pushed before the loop, so the result holds this category even when `types` is empty or no
  // entry has an id.
  categories.push_back({kGeneralCategoryIdentifier, {}, {}, "", un::kCategoryCustomDismissAction});
  for (const auto& type : types) {
    const auto identifier = type.getString("id");
    if (!identifier) {
      logMissingId(pluginId, "Action type must have an id field");
      continue;
    }
    std::vector<JsonObject> actions;
    // Without a usable "actions" array the list stays empty, and the category is still made, with
    // no actions.
    if (auto given = type.getArray("actions")) actions = json::objectElements(*given).value_or(std::vector<JsonObject>{});
    categories.push_back({*identifier, makeActions(actions, pluginId), {},
                          type.getString("iosHiddenPreviewsBodyPlaceholder").value_or(""), makeCategoryOptions(type)});
  }
  return categories;
}

void makeActionTypes(const std::vector<JsonObject>& types, const std::string& pluginId,
                     un::UserNotificationCenter& center) {
  center.setNotificationCategories(makeCategories(types, pluginId));
}

std::vector<un::NotificationAction> makeActions(const std::vector<JsonObject>& actions, const std::string& pluginId) {
  std::vector<un::NotificationAction> made;
  for (const auto& action : actions) {
    const auto identifier = action.getString("id");
    if (!identifier) {
      logMissingId(pluginId, "Action must have an id field");
      continue;
    }
    const std::string title = action.getString("title").value_or("");
    const auto options = makeActionOptions(action);
    // The placeholder is read only along with "inputButtonTitle"; without that title the shorter
    // overload is used.
    if (action.getBool("input").value_or(false)) {
      if (auto buttonTitle = action.getString("inputButtonTitle")) {
        made.push_back(un::NotificationAction::makeTextInput(*identifier, title, options, *buttonTitle,
                                                             action.getString("inputPlaceholder").value_or("")));
      } else {
        made.push_back(un::NotificationAction::makeTextInput(*identifier, title, options));
      }
    } else {
      made.push_back(un::NotificationAction::make(*identifier, title, options));
    }
  }
  return made;
}

// The first true flag returns and later ones are not read: foreground and destructive both true
// give kActionForeground alone.
un::NotificationActionOptions makeActionOptions(const JsonObject& action) {
  if (action.getBool("foreground").value_or(false)) return un::kActionForeground;
  if (action.getBool("destructive").value_or(false)) return un::kActionDestructive;
  if (action.getBool("requiresAuthentication").value_or(false)) return un::kActionAuthenticationRequired;
  return 0;
}

// As in makeActionOptions, flags are not combined: CarPlay and show-title both true give only
// kCategoryAllowInCarPlay.
un::NotificationCategoryOptions makeCategoryOptions(const JsonObject& type) {
  if (type.getBool("iosCustomDismissAction").value_or(false)) return un::kCategoryCustomDismissAction;
  if (type.getBool("iosAllowInCarPlay").value_or(false)) return un::kCategoryAllowInCarPlay;
  if (type.getBool("iosHiddenPreviewsShowTitle").value_or(false)) return un::kCategoryHiddenPreviewsShowTitle;
  if (type.getBool("iosHiddenPreviewsShowSubtitle").value_or(false)) return un::kCategoryHiddenPreviewsShowSubtitle;
  return 0;
}

}  // namespace tideway::notifications
