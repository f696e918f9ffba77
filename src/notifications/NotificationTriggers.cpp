/*
 * Chooses the trigger for a notification from its "schedule" object. handleScheduledNotification
 * tries "at", "on" and "every" in that order; "on" goes through getDateComponents to a calendar
 * trigger, while the other two become time intervals in seconds. For "every", repeatCount and
 * getRepeatDateInterval first work out a date range whose length is the interval. A null result
 * means that there is no trigger to wait for, whereas a schedule that cannot be formed throws.
 */
#include "notifications/NotificationTriggers.hpp"

#include <cmath>
#include <limits>

#include "notifications/LocalNotificationsError.hpp"
#include "platform/usernotifications/NotificationContent.hpp"

namespace tideway::notifications {

namespace foundation = platform::foundation;
namespace un = platform::usernotifications;
using foundation::CalendarUnit;
using foundation::Date;
using json::JsonObject;
using json::JsonValue;
using Case = LocalNotificationError::Case;

namespace {

// `multiplier` expresses a step the calendar has no unit for: "two-weeks" with a count of 3
// becomes 6 weekOfYear.
struct RepeatUnit {
  const char* every;
  CalendarUnit unit;
  std::int64_t multiplier;
};

constexpr RepeatUnit kRepeatUnits[] = {
    {"year", CalendarUnit::year, 1},          {"month", CalendarUnit::month, 1}, {"two-weeks", CalendarUnit::weekOfYear, 2},
    {"week", CalendarUnit::weekOfYear, 1},    {"day", CalendarUnit::day, 1},     {"hour", CalendarUnit::hour, 1},
    {"minute", CalendarUnit::minute, 1},      {"second", CalendarUnit::second, 1},
};

// "count" when it is an integral number (one beyond the 64-bit range saturates, so that it fails as a
// step too large to form); 1 otherwise.
std::int64_t repeatCount(const JsonObject& schedule) {
  const JsonValue* value = schedule.find("count");
  const double* number = value ? value->asNumber() : nullptr;
  // Infinity equals its own truncation, so it needs the separate finite test. A count of 2.5 is
  // ignored and becomes 1.
  if (!number || !std::isfinite(*number) || std::trunc(*number) != *number) return 1;
  if (auto exact = value->asInteger()) return *exact;
  // The minimum is caught by the negative check in getRepeatDateInterval; the maximum overflows
  // its multiplication for "two-weeks" and otherwise goes on to the calendar.
  return *number < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

std::shared_ptr<const un::NotificationTrigger> timeInterval(double seconds, bool repeats) {
  try {
    return un::TimeIntervalNotificationTrigger::make(seconds, repeats);
  } catch (const un::UserNotificationsError&) {
    throw LocalNotificationError(Case::triggerConstructionFailed);
  }
}

}  // namespace

std::shared_ptr<const un::NotificationTrigger> handleScheduledNotification(const JsonObject& schedule) {
  const JsonValue* atValue = schedule.find("at");
  const Date* at = atValue ? atValue->asDate() : nullptr;
  const auto every = schedule.getString("every");
  const std::int64_t count = repeatCount(schedule);
  const auto on = schedule.getObject("on");
  const bool repeats = schedule.getBool("repeats").value_or(false);

  if (at) {
    const Date now = Date::now();
    // A date that is now or already past gives no trigger, even with "repeats" set.
    if (!(*at > now)) return nullptr;
    const double interval = at->timeIntervalSince1970() - now.timeIntervalSince1970();
    // An "at" 45 seconds ahead throws when it repeats, but is a valid single delivery when it does
    // not.
    if (repeats && interval < kMinimumRepeatInterval) throw LocalNotificationError(Case::triggerRepeatIntervalTooShort);
    return timeInterval(interval, repeats);
  }
  // "on" and "every" triggers repeat whatever "repeats" says; that flag counts only for "at".
  if (on) return un::CalendarNotificationTrigger::make(getDateComponents(*on), true);
  if (every) {
    const auto range = getRepeatDateInterval(*every, count);
    if (!range) return nullptr;
    const double duration = range->duration();
    // Unlike a short repeating "at", a short range is raised rather than refused: 10 seconds, or a
    // count of 0, becomes 60.
    return timeInterval(duration <= kMinimumRepeatInterval ? kMinimumRepeatInterval : duration, true);
  }
  return nullptr;
}

foundation::DateComponents getDateComponents(const JsonObject& on) {
  foundation::DateComponents components;
  components.year = on.getInt("year");
  components.month = on.getInt("month");
  components.day = on.getInt("day");
  components.hour = on.getInt("hour");
  components.minute = on.getInt("minute");
  components.second = on.getInt("second");
  components.weekday = on.getInt("weekday");
  return components;
}

std::optional<foundation::DateInterval> getRepeatDateInterval(const std::string& every, std::int64_t count) {
  const auto calendar = foundation::Calendar::current();
  const Date now = Date::now();
  const RepeatUnit* unit = nullptr;
  for (const auto& candidate : kRepeatUnits) {
    if (every == candidate.every) unit = &candidate;
  }
  if (!unit) return std::nullopt;
  std::int64_t amount = 0;
  // The product is checked before use because signed overflow is undefined in C++.
  if (count < 0 || __builtin_mul_overflow(count, unit->multiplier, &amount)) {
    throw LocalNotificationError(Case::triggerConstructionFailed);
  }
  // The calendar does the step, so a month's length depends on the date it is counted from; the
  // caller then repeats that fixed number of seconds.
  const auto end = calendar.dateByAdding(unit->unit, amount, now);
  if (!end) throw LocalNotificationError(Case::triggerConstructionFailed);
  return foundation::DateInterval{now, *end};
}

}  // namespace tideway::notifications
