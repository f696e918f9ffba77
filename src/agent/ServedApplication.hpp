#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/usernotifications/NotificationCategory.hpp"
#include "platform/usernotifications/embedded/DeliveryLock.hpp"
#include "platform/usernotifications/embedded/NotificationPresenter.hpp"

namespace tideway::platform::dbus {
class Connection;
}
namespace tideway::platform::dispatch {
class DispatchQueue;
}
namespace tideway::platform::usernotifications::desktop {
class DesktopNotificationPresenter;
}
namespace tideway::platform::usernotifications::embedded {
class FolderWatch;
class NotificationScheduler;
}  // namespace tideway::platform::usernotifications::embedded

namespace tideway::agent {

class ApplicationLauncher;

// What the agent knows of an application it serves.
struct ServedApplicationInfo {
  std::string appId;
  std::string name;           // as people see it
  std::string containerPath;  // its notification store is in Library/UserNotifications there
};

// One application the agent delivers for while it is closed. It holds the application's delivery lock
// whenever nobody else does and lets go as soon as the application asks for it; while it holds it, it
// runs the application's notification scheduler on the store (firing on the dispatch clock, deliveries
// and repeats recorded as the application's own center records them) and shows what falls due through
// the desktop presenter, with the actions of the categories the application registered last. A response
// to a notification it showed is kept in the store for the application, which it starts through its
// desktop entry (a dismissal starts nothing). Its work runs on a queue of its own.
class ServedApplication final : public platform::usernotifications::embedded::NotificationResponder,
                                public std::enable_shared_from_this<ServedApplication> {
 public:
  // Hears "delivering" when the agent took the application's store, "handedOver" when it let go.
  using Report = std::function<void(const ServedApplicationInfo& application, const std::string& what)>;

  static std::shared_ptr<ServedApplication> make(ServedApplicationInfo info, std::shared_ptr<platform::dbus::Connection> bus,
                                                 std::shared_ptr<ApplicationLauncher> launcher, Report report);
  ~ServedApplication() override;
  ServedApplication(const ServedApplication&) = delete;
  ServedApplication& operator=(const ServedApplication&) = delete;

  // Takes the store when it is free and from then on follows its folder.
  void start();
  // Stores what was delivered and lets go of the store.
  void stop();
  const ServedApplicationInfo& info() const { return info_; }

  std::optional<std::string> answerAuthorizationPrompt(AuthorizationAnswer answer) override;
  std::optional<std::string> respond(const std::string& identifier, const std::string& actionIdentifier,
                                     std::optional<std::string> userText) override;

 private:
  ServedApplication(ServedApplicationInfo info, std::shared_ptr<platform::dbus::Connection> bus,
                    std::shared_ptr<ApplicationLauncher> launcher, Report report);
  void folderChanged(const std::string& name);
  void takeOver();
  void handOver();
  void delivered(const platform::usernotifications::Notification& notification);
  std::optional<std::string> respondOnQueue(const std::string& identifier, const std::string& action,
                                            const std::optional<std::string>& text);
  const platform::usernotifications::NotificationCategory* category(const std::string& identifier) const;

  ServedApplicationInfo info_;
  std::string storeFolder_;
  std::shared_ptr<platform::dbus::Connection> bus_;
  std::shared_ptr<ApplicationLauncher> launcher_;
  Report report_;
  std::shared_ptr<platform::dispatch::DispatchQueue> queue_;
  std::shared_ptr<platform::usernotifications::desktop::DesktopNotificationPresenter> presenter_;
  std::mutex tokenMutex_;
  std::string activationToken_;  // of the click being answered
  // The rest on the queue only.
  platform::usernotifications::embedded::DeliveryLock lock_;
  std::unique_ptr<platform::usernotifications::embedded::FolderWatch> watch_;
  std::shared_ptr<platform::usernotifications::embedded::NotificationScheduler> scheduler_;
  std::vector<platform::usernotifications::NotificationCategory> categories_;
  std::map<std::string, platform::usernotifications::Notification> shown_;  // by identifier, as last shown
  bool stopped_ = false;
};

}  // namespace tideway::agent
