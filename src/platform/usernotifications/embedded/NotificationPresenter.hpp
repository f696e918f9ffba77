#pragma once

#include <cstdint>

#include "platform/usernotifications/NotificationCenterDelegate.hpp"
#include "platform/usernotifications/UserNotificationCenter.hpp"

namespace tideway::platform::usernotifications::embedded {

// How the embedded center reaches the person: a desktop's notifications, or the simulation that
// reports what would be shown. Called on the center's queue.
class NotificationPresenter {
 public:
  virtual ~NotificationPresenter() = default;
  // Asks whether the application may notify; the answer comes back through the center's
  // answerAuthorizationPrompt.
  virtual void presentAuthorizationPrompt(AuthorizationOptions options) = 0;
  // Shows a delivered notification as the options say (never called with no options), with the actions
  // of its category (none when its category is not registered).
  virtual void present(const Notification& notification, PresentationOptions options,
                       const NotificationCategory* category) = 0;
  virtual void showBadge(std::int64_t count) = 0;
};

}  // namespace tideway::platform::usernotifications::embedded
