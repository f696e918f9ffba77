#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.hpp"

namespace date {
class time_zone;
}

namespace tideway::platform::foundation {

// A geopolitical time zone from the system's zoneinfo.
class TimeZone {
 public:
  // The zone named by TZ when it names one, else the system's zone, else UTC.
  static TimeZone current();
  static std::optional<TimeZone> named(const std::string& identifier);
  static TimeZone utc();

  const std::string& identifier() const { return identifier_; }
  const date::time_zone* zone() const { return zone_; }

  friend bool operator==(const TimeZone& a, const TimeZone& b) { return a.identifier_ == b.identifier_; }

 private:
  TimeZone(std::string identifier, const date::time_zone* zone) : identifier_(std::move(identifier)), zone_(zone) {}
  std::string identifier_;
  const date::time_zone* zone_;
};

// Calendar fields, each of which may be unset. Weekday 1 is Sunday.
struct DateComponents {
  std::optional<std::int64_t> year;
  std::optional<std::int64_t> month;
  std::optional<std::int64_t> day;
  std::optional<std::int64_t> hour;
  std::optional<std::int64_t> minute;
  std::optional<std::int64_t> second;
  std::optional<std::int64_t> weekday;

  bool empty() const { return !year && !month && !day && !hour && !minute && !second && !weekday; }
  friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

enum class CalendarUnit { year, month, weekOfYear, day, hour, minute, second };

// A span between two instants.
struct DateInterval {
  Date start;
  Date end;
  double duration() const { return end.timeIntervalSince1970() - start.timeIntervalSince1970(); }
};

// The Gregorian calendar in one time zone. Local times that a daylight-saving change skips move forward
// by the length of the gap; local times that occur twice mean their first occurrence.
class Calendar {
 public:
  static Calendar current();
  explicit Calendar(TimeZone timeZone) : timeZone_(std::move(timeZone)) {}

  const TimeZone& timeZone() const { return timeZone_; }

  // `date` moved by `value` units without wrapping (adding a month carries into the year; a day the
  // target month lacks becomes its last day). Years, months, weeks and days keep the local time of day;
  // hours, minutes and seconds are elapsed time. Nothing when the result cannot be represented.
  std::optional<Date> dateByAdding(CalendarUnit unit, std::int64_t value, Date date) const;

  // The first instant after `after` whose local date and time match `components`: units above the
  // highest set one are free, units below the lowest set one are at their minimum, and a month that
  // lacks the day set is skipped (every component must match). Nothing when no date within four
  // centuries matches (or nothing is set).
  std::optional<Date> nextDate(Date after, const DateComponents& components) const;

 private:
  TimeZone timeZone_;
};

}  // namespace tideway::platform::foundation
