#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Date.hpp"
#include "platform/usernotifications/NotificationContent.hpp"
#include "platform/usernotifications/NotificationTrigger.hpp"

namespace tideway::platform::usernotifications {

// A request to show a notification: its identifier (a request with the same identifier replaces it),
// its content and its trigger (none: delivered at once).
class NotificationRequest {
 public:
  NotificationRequest(std::string identifier, NotificationContent content,
                      std::shared_ptr<const NotificationTrigger> trigger)
      : identifier_(std::move(identifier)), content_(std::move(content)), trigger_(std::move(trigger)) {}

  const std::string& identifier() const { return identifier_; }
  const NotificationContent& content() const { return content_; }
  const std::shared_ptr<const NotificationTrigger>& trigger() const { return trigger_; }

 private:
  std::string identifier_;
  NotificationContent content_;
  std::shared_ptr<const NotificationTrigger> trigger_;
};

// A delivered notification: the request and the moment it was delivered.
class Notification {
 public:
  Notification(foundation::Date date, NotificationRequest request) : date_(date), request_(std::move(request)) {}
  foundation::Date date() const { return date_; }
  const NotificationRequest& request() const { return request_; }

 private:
  foundation::Date date_;
  NotificationRequest request_;
};

// The person opened the notification.
inline constexpr const char* kNotificationDefaultActionIdentifier = "NotificationDefaultActionIdentifier";
// The person dismissed the notification (reported for categories with the custom-dismiss option).
inline constexpr const char* kNotificationDismissActionIdentifier = "NotificationDismissActionIdentifier";

// The person's response to a delivered notification: the action they chose.
class NotificationResponse {
 public:
  NotificationResponse(Notification notification, std::string actionIdentifier)
      : notification_(std::move(notification)), actionIdentifier_(std::move(actionIdentifier)) {}
  virtual ~NotificationResponse() = default;

  const Notification& notification() const { return notification_; }
  const std::string& actionIdentifier() const { return actionIdentifier_; }

 private:
  Notification notification_;
  std::string actionIdentifier_;
};

// The response to a text-input action, with the text the person entered.
class TextInputNotificationResponse final : public NotificationResponse {
 public:
  TextInputNotificationResponse(Notification notification, std::string actionIdentifier, std::string userText)
      : NotificationResponse(std::move(notification), std::move(actionIdentifier)), userText_(std::move(userText)) {}
  const std::string& userText() const { return userText_; }

 private:
  std::string userText_;
};

// The platform's description of requests, for logs.
std::string describe(const NotificationRequest& request);
std::string describe(const std::vector<NotificationRequest>& requests);

}  // namespace tideway::platform::usernotifications
