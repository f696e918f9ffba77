/*
 * Builds the two kinds of trigger and works out when they fire next. Bad intervals are refused on
 * creation, so later code can rely on a finite, positive value; date components are passed on
 * unchecked.
 */
#include "platform/usernotifications/NotificationTrigger.hpp"

#include <cmath>

#include "platform/usernotifications/NotificationContent.hpp"

namespace tideway::platform::usernotifications {

using foundation::Date;

std::shared_ptr<const TimeIntervalNotificationTrigger> TimeIntervalNotificationTrigger::make(double timeInterval,
                                                                                            bool repeats) {
  // The finite test also stops NaN and infinity, which could not give a usable date.
  if (!std::isfinite(timeInterval) || !(timeInterval > 0)) {
    throw UserNotificationsError(UserNotificationsError::Code::invalidTrigger, "time interval must be greater than 0");
  }
  // An interval of 5 passes once but throws when repeating; exactly 60 passes both ways.
  if (repeats && timeInterval < kMinimumRepeatInterval) {
    throw UserNotificationsError(UserNotificationsError::Code::invalidTrigger,
                                 "time interval must be at least 60 if repeating");
  }
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<const TimeIntervalNotificationTrigger>(new TimeIntervalNotificationTrigger(timeInterval, repeats));
}

std::optional<Date> TimeIntervalNotificationTrigger::nextTriggerDate() const {
  // Counted from the moment of this call, so a later call gives a later date.
  return Date::now().addingTimeInterval(timeInterval_);
}

std::shared_ptr<const CalendarNotificationTrigger> CalendarNotificationTrigger::make(
    foundation::DateComponents dateComponents, bool repeats) {
  return std::shared_ptr<const CalendarNotificationTrigger>(
      new CalendarNotificationTrigger(std::move(dateComponents), repeats));
}

std::optional<Date> CalendarNotificationTrigger::nextTriggerDate() const { return nextTriggerDate(Date::now()); }

std::optional<Date> CalendarNotificationTrigger::nextTriggerDate(Date after) const {
  return foundation::Calendar::current().nextDate(after, dateComponents_);
}

}  // namespace tideway::platform::usernotifications
