#pragma once

#include <memory>
#include <mutex>

#include "platform/usernotifications/NotificationCenterDelegate.hpp"

namespace tideway::host {

// The handler of local notifications that a plugin registers with the router.
class LocalNotificationHandler {
 public:
  virtual ~LocalNotificationHandler() = default;
  virtual platform::usernotifications::PresentationOptions willPresent(
      const platform::usernotifications::Notification& notification) = 0;
  virtual void didReceive(const platform::usernotifications::NotificationResponse& response) = 0;
};

// The host's delegate of the platform notification center. It forwards the center's will-present and
// did-receive calls to the one local-notification handler it holds (weakly).
class HostNotificationRouter : public platform::usernotifications::NotificationCenterDelegate {
 public:
  void setLocalNotificationHandler(const std::shared_ptr<LocalNotificationHandler>& handler);
  std::shared_ptr<LocalNotificationHandler> localNotificationHandler() const;

  void willPresent(const platform::usernotifications::Notification& notification,
                   std::function<void(platform::usernotifications::PresentationOptions)> completion) override;
  void didReceive(const platform::usernotifications::NotificationResponse& response,
                  std::function<void()> completion) override;

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<LocalNotificationHandler> handler_;
};

}  // namespace tideway::host
