#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tideway::platform::usernotifications::embedded {
class EmbeddedNotificationCenter;
}

namespace tideway::runtime {

struct HostEnvironment;

// The notification center of this process, chosen from the configuration ("notifications": {"backend":
// "embedded", "authorization": ..., "notificationCenter": ...}): the embedded center in the container's
// Library folder, with the host's router as its delegate and the simulated person ("notification.presented"
// reports; "notifications.authorization" and "notification.respond" commands).
class NotificationsBackend {
 public:
  NotificationsBackend();
  ~NotificationsBackend();
  NotificationsBackend(const NotificationsBackend&) = delete;
  NotificationsBackend& operator=(const NotificationsBackend&) = delete;

  // Sets the center up and delivers what fell due while the process was not running; throws
  // BackendError when the configuration or the store does not allow it.
  void install(const HostEnvironment& environment);

 private:
  std::shared_ptr<platform::usernotifications::embedded::EmbeddedNotificationCenter> center_;
};

}  // namespace tideway::runtime
