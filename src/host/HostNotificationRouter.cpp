/*
 * Passes notification events to the registered handler while one is alive, and calls a given
 * completion either way, after the handler has returned.
 */
#include "host/HostNotificationRouter.hpp"

namespace tideway::host {

void HostNotificationRouter::setLocalNotificationHandler(const std::shared_ptr<LocalNotificationHandler>& handler) {
  std::lock_guard lock(mutex_);
  handler_ = handler;
}

std::shared_ptr<LocalNotificationHandler> HostNotificationRouter::localNotificationHandler() const {
  std::lock_guard lock(mutex_);
  // The shared pointer keeps the handler alive through the caller's use of it, and the mutex is
  // free again before the handler runs, so a handler may register another one.
  return handler_.lock();
}

void HostNotificationRouter::willPresent(
    const platform::usernotifications::Notification& notification,
    std::function<void(platform::usernotifications::PresentationOptions)> completion) {
  // Zero, no option set, is the answer without a handler.
  platform::usernotifications::PresentationOptions options = 0;
  if (auto handler = localNotificationHandler()) options = handler->willPresent(notification);
  if (completion) completion(options);
}

void HostNotificationRouter::didReceive(const platform::usernotifications::NotificationResponse& response,
                                        std::function<void()> completion) {
  if (auto handler = localNotificationHandler()) handler->didReceive(response);
  if (completion) completion();
}

}  // namespace tideway::host
