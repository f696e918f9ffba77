#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/usernotifications/UserNotificationCenter.hpp"
#include "platform/usernotifications/embedded/NotificationPresenter.hpp"

namespace tideway::platform::dispatch {
class DispatchQueue;
}

namespace tideway::platform::usernotifications::embedded {

class AuthorizationPrompt;
class FolderWatch;
class NotificationCategories;
class NotificationPresentation;
class NotificationScheduler;

// Tideway's own notification center: it keeps pending requests, delivered notifications and the
// person's authorization in a database in its folder, copies attachment files into that folder, fires
// triggers in time order on the dispatch clock, and presents what it delivers through its presenter
// (asking the delegate first while the application is active). The runtime makes one per process; its
// presenter (or the simulation) reports the person's side through NotificationResponder. Completion
// handlers and delegate calls run on its own serial queue.
class EmbeddedNotificationCenter final : public UserNotificationCenter, public NotificationResponder {
 public:
  struct Configuration {
    std::string directory;  // the center's own folder (database and attachment copies)
    // The person's settings as the system holds them; absent: as stored, else not determined.
    std::optional<AuthorizationStatus> authorization;
    // Absent: enabled while notifications are allowed, else disabled.
    std::optional<NotificationSetting> notificationCenterSetting;
    std::shared_ptr<NotificationPresenter> presenter;
  };

  // Opens the store and reads it; throws UserNotificationsError when it cannot.
  explicit EmbeddedNotificationCenter(Configuration configuration);
  ~EmbeddedNotificationCenter() override;
  EmbeddedNotificationCenter(const EmbeddedNotificationCenter&) = delete;
  EmbeddedNotificationCenter& operator=(const EmbeddedNotificationCenter&) = delete;

  // Delivers what fell due while the process was not running, then waits for the next triggers. Call
  // once, after the delegate is set; returns when the catch-up is stored.
  void start();
  // No more deliveries or delegate calls; what was confirmed is stored. Waits for the running task.
  void stop();
  // The delegate hears the responses the delivery agent stored for this application (to notifications
  // it showed while the application was closed) that wait now, and, when the agent may still add some
  // (it delivered until this process started), each one that comes while the center runs. Call once
  // the delegate's handler is there.
  void handOverStoredResponses(bool agentMayAddMore);

  void getNotificationSettings(std::function<void(NotificationSettings)> completion) override;
  void requestAuthorization(AuthorizationOptions options,
                            std::function<void(bool granted, std::optional<Error> error)> completion) override;
  void add(NotificationRequest request, std::function<void(std::optional<Error> error)> completion) override;
  void getPendingNotificationRequests(std::function<void(std::vector<NotificationRequest>)> completion) override;
  void getDeliveredNotifications(std::function<void(std::vector<Notification>)> completion) override;
  void removePendingNotificationRequests(std::vector<std::string> identifiers) override;
  void removeAllPendingNotificationRequests() override;
  void removeDeliveredNotifications(std::vector<std::string> identifiers) override;
  void removeAllDeliveredNotifications() override;
  void setNotificationCategories(std::vector<NotificationCategory> categories) override;
  void getNotificationCategories(std::function<void(std::vector<NotificationCategory>)> completion) override;
  void setBadgeCount(std::int64_t count, std::function<void(std::optional<Error> error)> completion) override;
  void setDelegate(NotificationCenterDelegate* delegate) override;
  NotificationCenterDelegate* delegate() const override;

  std::optional<std::string> answerAuthorizationPrompt(AuthorizationAnswer answer) override;
  std::optional<std::string> respond(const std::string& identifier, const std::string& actionIdentifier,
                                     std::optional<std::string> userText) override;

 private:
  std::optional<std::string> respondOnQueue(const std::string& identifier, const std::string& actionIdentifier,
                                            const std::optional<std::string>& userText);
  void handOver(std::shared_ptr<const NotificationResponse> response, bool opensApplication);

  // The parts are shared with the work this center queues; they are touched on the queue only, but for
  // the categories (any thread).
  std::shared_ptr<dispatch::DispatchQueue> queue_;
  std::shared_ptr<NotificationCategories> categories_;
  std::shared_ptr<AuthorizationPrompt> authorization_;
  std::shared_ptr<NotificationPresentation> presentation_;
  std::shared_ptr<NotificationScheduler> scheduler_;
  std::string directory_;
  std::unique_ptr<FolderWatch> storedResponses_;  // queue
  bool stopped_ = false;
};

}  // namespace tideway::platform::usernotifications::embedded
