#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/usernotifications/NotificationCategory.hpp"
#include "platform/usernotifications/NotificationCenterDelegate.hpp"
#include "platform/usernotifications/NotificationContent.hpp"
#include "platform/usernotifications/NotificationRequest.hpp"

namespace tideway::platform::usernotifications {

enum class AuthorizationStatus { notDetermined = 0, denied = 1, authorized = 2, provisional = 3, ephemeral = 4 };
enum class NotificationSetting { notSupported = 0, disabled = 1, enabled = 2 };

using AuthorizationOptions = std::uint32_t;
inline constexpr AuthorizationOptions kAuthorizationBadge = 1;
inline constexpr AuthorizationOptions kAuthorizationSound = 2;
inline constexpr AuthorizationOptions kAuthorizationAlert = 4;

struct NotificationSettings {
  AuthorizationStatus authorizationStatus = AuthorizationStatus::notDetermined;
  NotificationSetting notificationCenterSetting = NotificationSetting::notSupported;
};

// Whether a status lets notifications be shown.
inline bool allowsNotifications(AuthorizationStatus status) {
  return status == AuthorizationStatus::authorized || status == AuthorizationStatus::provisional ||
         status == AuthorizationStatus::ephemeral;
}

// The application's notification center: it schedules requests, keeps the pending and delivered ones,
// presents them, and asks its delegate how to present a notification while the application is in the
// foreground. Completion handlers run on the center's own serial queue. The runtime installs the
// center the process uses; plugins reach it through current().
class UserNotificationCenter {
 public:
  using Error = UserNotificationsError;

  virtual ~UserNotificationCenter() = default;

  static std::shared_ptr<UserNotificationCenter> current();
  static void setCurrent(std::shared_ptr<UserNotificationCenter> center);

  virtual void getNotificationSettings(std::function<void(NotificationSettings)> completion) = 0;
  // Asks the person when they have not decided yet; otherwise answers from their earlier decision.
  virtual void requestAuthorization(AuthorizationOptions options,
                                    std::function<void(bool granted, std::optional<Error> error)> completion) = 0;

  // Schedules the request, replacing a pending one with the same identifier. The completion (which may
  // be empty) runs once the request is stored where a crash cannot take it, or with the error that kept
  // it from being stored; the plugin confirms a schedule only then.
  virtual void add(NotificationRequest request, std::function<void(std::optional<Error> error)> completion) = 0;
  virtual void getPendingNotificationRequests(std::function<void(std::vector<NotificationRequest>)> completion) = 0;
  virtual void getDeliveredNotifications(std::function<void(std::vector<Notification>)> completion) = 0;
  virtual void removePendingNotificationRequests(std::vector<std::string> identifiers) = 0;
  virtual void removeAllPendingNotificationRequests() = 0;
  virtual void removeDeliveredNotifications(std::vector<std::string> identifiers) = 0;
  virtual void removeAllDeliveredNotifications() = 0;

  // Replaces every registered category (identifiers are unique: a later one wins).
  virtual void setNotificationCategories(std::vector<NotificationCategory> categories) = 0;
  virtual void getNotificationCategories(std::function<void(std::vector<NotificationCategory>)> completion) = 0;

  virtual void setBadgeCount(std::int64_t count, std::function<void(std::optional<Error> error)> completion) = 0;

  // The delegate is not owned; it must outlive the center or be cleared first.
  virtual void setDelegate(NotificationCenterDelegate* delegate) = 0;
  virtual NotificationCenterDelegate* delegate() const = 0;
};

}  // namespace tideway::platform::usernotifications
