#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "json/Json.hpp"
#include "platform/usernotifications/embedded/EmbeddedNotificationCenter.hpp"

namespace tideway::platform::dbus {
class Connection;
}
namespace tideway::platform::usernotifications::desktop {
class DesktopNotificationPresenter;
}
namespace tideway::platform::usernotifications::embedded {
class DeliveryLock;
}

namespace tideway::runtime {

struct HostEnvironment;
class SimulationControl;

// The notification center of this process, chosen from the configuration ("notifications": {"backend":
// "embedded", "presenter": "desktop" | "sim" | "none", "authorization": ..., "notificationCenter": ...}):
// the embedded center in the container's Library folder, with the host's router as its delegate. Its
// presenter is the desktop's notification service (the default in the window), the simulated person
// ("notification.presented" reports; "notifications.authorization" and "notification.respond"
// commands; the default of stdio and serve) or nobody.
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
  static platform::usernotifications::embedded::EmbeddedNotificationCenter::Configuration centerConfiguration(
      const json::JsonObject& settings);
  std::shared_ptr<platform::usernotifications::embedded::NotificationPresenter> makePresenter(
      const HostEnvironment& environment, const std::string& directory);
  void registerSimulation(SimulationControl& simulation);
  void takeDeliveryLock(const std::string& directory);

  // How long the application waits for the delivery agent to let go of its store.
  static constexpr std::chrono::seconds kAgentPatience{5};

  std::unique_ptr<platform::usernotifications::embedded::DeliveryLock> deliveryLock_;
  std::shared_ptr<platform::dbus::Connection> sessionBus_;
  std::shared_ptr<platform::usernotifications::desktop::DesktopNotificationPresenter> desktopPresenter_;
  std::shared_ptr<platform::usernotifications::embedded::EmbeddedNotificationCenter> center_;
};

}  // namespace tideway::runtime
