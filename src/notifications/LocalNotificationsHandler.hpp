#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "host/HostNotificationRouter.hpp"
#include "json/Json.hpp"
#include "platform/usernotifications/UserNotificationCenter.hpp"

namespace tideway::notifications {

class LocalNotificationsPlugin;

// The request identifier read as a decimal integer (an optional sign, digits, 64-bit range).
std::optional<std::int64_t> integerFromIdentifier(const std::string& identifier);

// The plugin's receiver of the notification center's delegate calls, through the host's router: it
// turns a foreground notification and the person's response into events, decides how a foreground
// notification is shown, and makes the JSON objects of notifications. It also remembers, for this
// process, the options each request was scheduled with.
class LocalNotificationsHandler : public host::LocalNotificationHandler {
 public:
  using PresentationOptions = platform::usernotifications::PresentationOptions;

  std::shared_ptr<LocalNotificationsPlugin> plugin() const;
  void setPlugin(std::weak_ptr<LocalNotificationsPlugin> plugin);

  // notificationRequestLookup: request identifier → the options it was last scheduled with.
  void recordRequest(const std::string& identifier, json::JsonObject options);
  std::optional<json::JsonObject> recordedRequest(const std::string& identifier) const;

  void requestPermissions(
      std::function<void(bool granted, std::optional<platform::usernotifications::UserNotificationsError>)> completion);
  void checkPermissions(std::function<void(platform::usernotifications::AuthorizationStatus)> completion);

  PresentationOptions willPresent(const platform::usernotifications::Notification& notification) override;
  void didReceive(const platform::usernotifications::NotificationResponse& response) override;

  json::JsonObject makeNotificationRequestJsonObject(const platform::usernotifications::NotificationRequest& request) const;
  json::JsonObject makePendingNotificationRequestJsonObject(
      const platform::usernotifications::NotificationRequest& request) const;

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<LocalNotificationsPlugin> plugin_;
  std::unordered_map<std::string, json::JsonObject> notificationRequestLookup_;
};

}  // namespace tideway::notifications
