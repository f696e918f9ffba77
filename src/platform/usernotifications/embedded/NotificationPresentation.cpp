/*
 * Decides how a delivered notification is shown and passes it, badges, prompts and withdrawals on
 * to the presenter. A notification is either shown at once or put to the delegate, whose answer
 * comes back through the queue before anything is shown. The stopped flag is checked again at that
 * point, as the center can stop while an answer is under way.
 */
#include "platform/usernotifications/embedded/NotificationPresentation.hpp"

#include <atomic>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/ui/Application.hpp"

namespace tideway::platform::usernotifications::embedded {

void NotificationPresentation::present(const Notification& notification) {
  if (stopped_) return;
  if (!delegate_ || ui::Application::shared().applicationState() != ui::ApplicationState::active) {
    show(notification, kPresentationBanner, true);
    return;
  }
  // The delegate answers once, from any thread; a second answer is ignored.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // This object is captured weakly, so a delegate that holds on to the completion does not keep it
  // alive.
  delegate_->willPresent(notification, [weak = weak_from_this(), notification, answered](PresentationOptions options) {
    if (answered->exchange(true)) return;
    auto self = weak.lock();
    if (!self) return;
    // The answer may come on another thread, while the members belong to the queue.
    self->queue_->async([weak, notification, options] {
      if (auto presentation = weak.lock()) {
        presentation->show(notification, options, (options & kPresentationBadge) != 0);
      }
    });
  });
}

void NotificationPresentation::show(const Notification& notification, PresentationOptions options, bool applyBadge) {
  if (stopped_) return;
  const auto& content = notification.request().content();
  if (options != 0 && presenter_) {
    const auto category = categories_->named(content.categoryIdentifier);
    // The category pointer refers to a local copy and is valid during this call only.
    presenter_->present(notification, options, category ? &*category : nullptr);
  }
  // A badge of 0 is passed on too; only an absent one leaves the count alone.
  if (applyBadge && content.badge) showBadge(*content.badge);
}

void NotificationPresentation::showBadge(std::int64_t count) {
  ui::Application::shared().setApplicationIconBadgeNumber(count);
  if (presenter_ && !stopped_) presenter_->showBadge(count);
}

void NotificationPresentation::showAuthorizationPrompt(AuthorizationOptions options) {
  if (presenter_ && !stopped_) presenter_->presentAuthorizationPrompt(options);
}

void NotificationPresentation::withdraw(const std::vector<std::string>& identifiers) {
  if (presenter_ && !stopped_ && !identifiers.empty()) presenter_->withdraw(identifiers);
}

void NotificationPresentation::tellDelegate(const NotificationResponse& response) {
  if (stopped_ || !delegate_) return;
  delegate_->didReceive(response, [] {});
}

void NotificationPresentation::stop() {
  stopped_ = true;
  delegate_ = nullptr;
  presenter_.reset();
}

}  // namespace tideway::platform::usernotifications::embedded
