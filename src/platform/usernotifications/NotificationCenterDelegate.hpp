#pragma once

#include <cstdint>
#include <functional>

#include "platform/usernotifications/NotificationRequest.hpp"

namespace tideway::platform::usernotifications {

// How a notification is shown while the application is in the foreground (bits).
using PresentationOptions = std::uint32_t;
inline constexpr PresentationOptions kPresentationBadge = 1;
inline constexpr PresentationOptions kPresentationSound = 2;
inline constexpr PresentationOptions kPresentationList = 8;
inline constexpr PresentationOptions kPresentationBanner = 16;

// The notification center's delegate: asked how to present a notification that arrives while the
// application is in the foreground, and told of the person's response to a notification.
class NotificationCenterDelegate {
 public:
  virtual ~NotificationCenterDelegate() = default;
  virtual void willPresent(const Notification& notification, std::function<void(PresentationOptions)> completion) = 0;
  virtual void didReceive(const NotificationResponse& response, std::function<void()> completion) = 0;
};

}  // namespace tideway::platform::usernotifications
