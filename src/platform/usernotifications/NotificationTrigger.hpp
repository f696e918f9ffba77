#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/Calendar.hpp"
#include "platform/foundation/Date.hpp"

namespace tideway::platform::usernotifications {

// What decides when a notification request fires. A request without a trigger is delivered at once.
class NotificationTrigger {
 public:
  virtual ~NotificationTrigger() = default;
  bool repeats() const { return repeats_; }

 protected:
  explicit NotificationTrigger(bool repeats) : repeats_(repeats) {}

 private:
  bool repeats_;
};

// Fires a number of seconds after the request is added, and every that many seconds again when it
// repeats.
class TimeIntervalNotificationTrigger final : public NotificationTrigger {
 public:
  static constexpr double kMinimumRepeatInterval = 60;

  // Throws UserNotificationsError (invalidTrigger) for an interval that is not above 0, or below 60 s
  // for a repeating trigger.
  static std::shared_ptr<const TimeIntervalNotificationTrigger> make(double timeInterval, bool repeats);

  double timeInterval() const { return timeInterval_; }
  // From now.
  std::optional<foundation::Date> nextTriggerDate() const;

 private:
  TimeIntervalNotificationTrigger(double timeInterval, bool repeats)
      : NotificationTrigger(repeats), timeInterval_(timeInterval) {}
  double timeInterval_;
};

// Fires at the next local date and time that matches its date components (in the current calendar and
// time zone), and at every later match when it repeats.
class CalendarNotificationTrigger final : public NotificationTrigger {
 public:
  static std::shared_ptr<const CalendarNotificationTrigger> make(foundation::DateComponents dateComponents,
                                                                 bool repeats);

  const foundation::DateComponents& dateComponents() const { return dateComponents_; }
  std::optional<foundation::Date> nextTriggerDate() const;
  std::optional<foundation::Date> nextTriggerDate(foundation::Date after) const;

 private:
  CalendarNotificationTrigger(foundation::DateComponents dateComponents, bool repeats)
      : NotificationTrigger(repeats), dateComponents_(std::move(dateComponents)) {}
  foundation::DateComponents dateComponents_;
};

}  // namespace tideway::platform::usernotifications
