/*
 * Turns requests into one-line text for logs. A list is built from the single-request form, which
 * in turn calls the trigger form for its last part. Only some of the content is printed: subtitle
 * and userInfo, for example, do not appear.
 */
#include "platform/usernotifications/NotificationRequest.hpp"

#include <charconv>

namespace tideway::platform::usernotifications {

namespace {

// Uses the shortest digits that read back as the same double, whatever the locale: 90.0 gives "90"
// and 0.5 gives "0.5".
std::string number(double value) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("nan");
}

// The concrete type is found by casting, since the base class knows only whether it repeats. A
// null trigger is valid and means delivery at once.
std::string describe(const std::shared_ptr<const NotificationTrigger>& trigger) {
  if (!trigger) return "(null)";
  const std::string repeats = trigger->repeats() ? "YES" : "NO";
  if (auto interval = std::dynamic_pointer_cast<const TimeIntervalNotificationTrigger>(trigger)) {
    return "<TimeIntervalNotificationTrigger: repeats: " + repeats + ", timeInterval: " +
           number(interval->timeInterval()) + ">";
  }
  if (auto calendar = std::dynamic_pointer_cast<const CalendarNotificationTrigger>(trigger)) {
    const auto& c = calendar->dateComponents();
    std::string fields;
    // Unset fields are left out, and the separator is added only after a first field: hour 9 and
    // minute 30 give "Hour: 9 Minute: 30".
    auto add = [&](const char* name, const std::optional<std::int64_t>& value) {
      if (value) fields += std::string(fields.empty() ? "" : " ") + name + ": " + std::to_string(*value);
    };
    add("Year", c.year);
    add("Month", c.month);
    add("Day", c.day);
    add("Hour", c.hour);
    add("Minute", c.minute);
    add("Second", c.second);
    add("Weekday", c.weekday);
    return "<CalendarNotificationTrigger: repeats: " + repeats + ", dateComponents: {" + fields + "}>";
  }
  return "<NotificationTrigger: repeats: " + repeats + ">";
}

}  // namespace

std::string describe(const NotificationRequest& request) {
  const auto& content = request.content();
  return "<NotificationRequest: identifier: " + request.identifier() + ", content: <NotificationContent: title: " +
         content.title + ", body: " + content.body + ", categoryIdentifier: " + content.categoryIdentifier +
         ", attachments: " + std::to_string(content.attachments.size()) + ">, trigger: " + describe(request.trigger()) +
         ">";
}

std::string describe(const std::vector<NotificationRequest>& requests) {
  std::string out = "[";
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (i > 0) out += ", ";
    out += describe(requests[i]);
  }
  return out + "]";
}

}  // namespace tideway::platform::usernotifications
