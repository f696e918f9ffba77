#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/usernotifications/NotificationCenterDelegate.hpp"
#include "platform/usernotifications/embedded/NotificationCategories.hpp"
#include "platform/usernotifications/embedded/NotificationPresenter.hpp"

namespace tideway::platform::dispatch {
class DispatchQueue;
}

namespace tideway::platform::usernotifications::embedded {

// How the embedded center shows what it delivers: while the application is active it asks the delegate
// and shows the notification as the delegate answers; otherwise as a banner, with its badge. What is
// shown goes to the presenter, with the actions of the notification's category; the delegate also
// hears of the person's responses. Used by the center (made with make_shared), on its queue only.
class NotificationPresentation : public std::enable_shared_from_this<NotificationPresentation> {
 public:
  NotificationPresentation(std::shared_ptr<dispatch::DispatchQueue> queue,
                           std::shared_ptr<NotificationPresenter> presenter,
                           std::shared_ptr<const NotificationCategories> categories)
      : queue_(std::move(queue)), presenter_(std::move(presenter)), categories_(std::move(categories)) {}
  NotificationPresentation(const NotificationPresentation&) = delete;
  NotificationPresentation& operator=(const NotificationPresentation&) = delete;

  void setDelegate(NotificationCenterDelegate* delegate) { delegate_ = stopped_ ? nullptr : delegate; }
  NotificationCenterDelegate* delegate() const { return delegate_; }

  // A notification just delivered.
  void present(const Notification& notification);
  // The application's badge, on its icon and through the presenter.
  void showBadge(std::int64_t count);
  void showAuthorizationPrompt(AuthorizationOptions options);
  void withdraw(const std::vector<std::string>& identifiers);
  void tellDelegate(const NotificationResponse& response);

  // Nothing more is shown and the delegate hears nothing more; the presenter is let go.
  void stop();
  bool isStopped() const { return stopped_; }

 private:
  void show(const Notification& notification, PresentationOptions options, bool applyBadge);

  std::shared_ptr<dispatch::DispatchQueue> queue_;
  std::shared_ptr<NotificationPresenter> presenter_;
  std::shared_ptr<const NotificationCategories> categories_;
  NotificationCenterDelegate* delegate_ = nullptr;
  bool stopped_ = false;
};

}  // namespace tideway::platform::usernotifications::embedded
