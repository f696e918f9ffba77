#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/usernotifications/NotificationCenterDelegate.hpp"
#include "platform/usernotifications/UserNotificationCenter.hpp"

namespace tideway::platform::usernotifications::embedded {

// How the embedded center reaches the person: a desktop's notifications, or the simulation that
// reports what would be shown. Called on the center's queue; what the person does comes back through
// the center's NotificationResponder side.
class NotificationPresenter {
 public:
  virtual ~NotificationPresenter() = default;
  // The authorization the system decides by itself (a desktop: whether a notification service is there),
  // which the person is then never asked for; nothing when the person decides. Any thread.
  virtual std::optional<AuthorizationStatus> authorization() const { return std::nullopt; }
  // Asks whether the application may notify; the answer comes back as answerAuthorizationPrompt.
  virtual void presentAuthorizationPrompt(AuthorizationOptions options) = 0;
  // Shows a delivered notification as the options say (never called with no options): its request's
  // content (texts, sound, attachment copies), with the actions of its category (none when the category
  // is not registered). A notification shown again with the same identifier takes the earlier one's
  // place. A response to it comes back as respond.
  virtual void present(const Notification& notification, PresentationOptions options,
                       const NotificationCategory* category) = 0;
  // The application removed these delivered notifications: whatever still shows them goes.
  virtual void withdraw(const std::vector<std::string>& identifiers) = 0;
  virtual void showBadge(std::int64_t count) = 0;
};

// The person's side of the embedded center, where a presenter (or the simulation) reports what the person
// did. Each returns a message when the action is not possible now. Any thread but the center's queue.
class NotificationResponder {
 public:
  enum class AuthorizationAnswer { allow, deny, fail };

  virtual ~NotificationResponder() = default;
  virtual std::optional<std::string> answerAuthorizationPrompt(AuthorizationAnswer answer) = 0;
  // A response to a delivered notification: the default or dismiss action identifier, or an action of
  // its category (with the text for a text-input action).
  virtual std::optional<std::string> respond(const std::string& identifier, const std::string& actionIdentifier,
                                             std::optional<std::string> userText) = 0;
};

}  // namespace tideway::platform::usernotifications::embedded
