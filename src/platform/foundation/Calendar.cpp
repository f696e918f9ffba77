/*
 * Converts instants to local time in one zone, does calendar arithmetic there, and converts back.
 * Instants travel as whole microseconds: `sysTime` checks a Date on the way in and `dateFrom`
 * checks the result on the way out, so out-of-range input ends as an empty optional instead of an
 * overflow. `toLocal` and `toSys` are the steps between the two time scales, and `toSys` settles
 * skipped and repeated local times. `dateByAdding` works from one start time, while `nextDate`
 * searches forward through candidate local times. Both give nothing when the zone pointer is null.
 */
#include "platform/foundation/Calendar.hpp"

#include <date/tz.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace tideway::platform::foundation {

namespace {

namespace chrono = std::chrono;
using Micros = chrono::microseconds;
using SysTime = chrono::sys_time<Micros>;
using LocalTime = date::local_time<Micros>;

// At this bound the microsecond count is 1e18, well inside a signed 64-bit integer, whose limit is
// about 9.2e18.
constexpr double kMaxSeconds = 1e12;  // about 31,700 years either side of 1970
// Stays inside the ±32767 that `date::year` can hold.
constexpr std::int64_t kMaxYear = 30000;

std::optional<SysTime> sysTime(Date date) {
  const double seconds = date.timeIntervalSince1970();
  if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxSeconds) return std::nullopt;
  return SysTime(Micros(std::llround(seconds * 1e6)));
}

std::optional<Date> dateFrom(SysTime time) {
  const double seconds = static_cast<double>(time.time_since_epoch().count()) / 1e6;
  if (std::fabs(seconds) > kMaxSeconds) return std::nullopt;
  return Date(seconds);
}

LocalTime toLocal(const date::time_zone* zone, SysTime time) { return zone->to_local(time); }

// A skipped local time uses the offset in force before the change, which moves it forward by the gap; a
// repeated one uses the first of its two offsets, its first occurrence.
SysTime toSys(const date::time_zone* zone, LocalTime local) {
  // The floor matters before 1970, where plain truncation would round a fractional second up to
  // the next one. For a gap from 02:00 to 03:00 with UTC-5 before it, 02:30 becomes 07:30 UTC,
  // which reads as 03:30 under the new UTC-4.
  const auto info = zone->get_info(chrono::floor<chrono::seconds>(local));
  return SysTime(local.time_since_epoch() - chrono::duration_cast<Micros>(info.first.offset));
}

bool inRange(const std::optional<std::int64_t>& value, std::int64_t low, std::int64_t high) {
  return !value || (*value >= low && *value <= high);
}

// The values the search tries for one unit: the set value alone, the minimum alone when pinned, or
// the whole range in ascending order.
std::vector<std::int64_t> candidates(const std::optional<std::int64_t>& value, bool pinned, std::int64_t low,
                                     std::int64_t high) {
  if (value) return {*value};
  if (pinned) return {low};
  std::vector<std::int64_t> all;
  for (std::int64_t v = low; v <= high; ++v) all.push_back(v);
  return all;
}

bool within(std::int64_t value, double limit) {
  return static_cast<double>(value) <= limit && static_cast<double>(value) >= -limit;
}

// Rounds towards negative infinity where C++ division truncates towards zero: -1 by 12 gives -1,
// not 0. `addMonths` depends on this to keep its month within 1 to 12 for negative totals.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

date::year_month_day addMonths(const date::year_month_day& ymd, std::int64_t months, bool& ok) {
  // Counts months from January of year 0. January 2025 less one month is 2025 * 12 + 0 - 1 =
  // 24299, which divides into year 2024 with remainder 11, so December 2024.
  const std::int64_t total = static_cast<std::int64_t>(static_cast<int>(ymd.year())) * 12 +
                             static_cast<std::int64_t>(static_cast<unsigned>(ymd.month())) - 1 + months;
  const std::int64_t year = floorDiv(total, 12);
  const auto month = static_cast<unsigned>(total - year * 12 + 1);
  ok = within(year, kMaxYear);
  if (!ok) return ymd;
  date::year_month_day moved{date::year(static_cast<int>(year)), date::month(month), ymd.day()};
  // 31 January plus one month gives 31 February, which is not a valid date and becomes 28 or 29
  // February.
  if (!moved.ok()) moved = date::year_month_day_last(moved.year(), date::month_day_last(moved.month()));
  return moved;
}

}  // namespace

TimeZone TimeZone::current() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    // POSIX allows a leading colon in TZ, which is not part of the zone's name. A name that cannot
    // be located falls through to the system's zone.
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    if (auto zone = named(name)) return *zone;
  }
  try {
    const date::time_zone* zone = date::current_zone();
    return TimeZone(std::string(zone->name()), zone);
  } catch (const std::exception&) {
    return utc();
  }
}

std::optional<TimeZone> TimeZone::named(const std::string& identifier) {
  try {
    const date::time_zone* zone = date::locate_zone(identifier);
    // Keeps the identifier as the caller spelled it. Equality compares these strings, so two names
    // for the same zone are unequal.
    return TimeZone(identifier, zone);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TimeZone TimeZone::utc() {
  // Looked up once per process. A failed lookup leaves a null zone under the same identifier,
  // which is why the calendar methods test the pointer before using it.
  static const date::time_zone* zone = [] {
    try {
      return date::locate_zone("Etc/UTC");
    } catch (const std::exception&) {
      return static_cast<const date::time_zone*>(nullptr);
    }
  }();
  return TimeZone("Etc/UTC", zone);
}

Calendar Calendar::current() { return Calendar(TimeZone::current()); }

std::optional<Date> Calendar::dateByAdding(CalendarUnit unit, std::int64_t value, Date start) const {
  const auto time = sysTime(start);
  const date::time_zone* zone = timeZone_.zone();
  if (!time || !zone) return std::nullopt;
  std::int64_t amount = 0;
  switch (unit) {
    case CalendarUnit::hour:
    case CalendarUnit::minute:
    case CalendarUnit::second: {
      const std::int64_t unitSeconds = unit == CalendarUnit::hour ? 3600 : unit == CalendarUnit::minute ? 60 : 1;
      // The widest useful step runs from one end of the supported range to the other, hence twice
      // the limit. Start and step together stay below 3e18 microseconds, so the addition cannot
      // overflow before `dateFrom` checks the sum.
      if (__builtin_mul_overflow(value, unitSeconds, &amount) || !within(amount, 2 * kMaxSeconds)) {
        return std::nullopt;
      }
      return dateFrom(*time + chrono::duration_cast<Micros>(chrono::seconds(amount)));
    }
    case CalendarUnit::year:
    case CalendarUnit::month: {
      if (__builtin_mul_overflow(value, unit == CalendarUnit::year ? 12 : 1, &amount)) return std::nullopt;
      if (!within(amount, 12 * 2 * kMaxYear)) return std::nullopt;
      const LocalTime local = toLocal(zone, *time);
      const auto day = chrono::floor<date::days>(local);
      bool ok = false;
      const auto moved = addMonths(date::year_month_day(day), amount, ok);
      if (!ok) return std::nullopt;
      // Only the date part is moved; the time since local midnight is added back afterwards, so
      // 09:15 stays 09:15 even when the offset differs on the new date.
      return dateFrom(toSys(zone, date::local_days(moved) + (local - day)));
    }
    case CalendarUnit::weekOfYear:
    case CalendarUnit::day: {
      if (__builtin_mul_overflow(value, unit == CalendarUnit::weekOfYear ? 7 : 1, &amount)) return std::nullopt;
      if (!within(amount, 366 * 2 * kMaxYear)) return std::nullopt;
      const LocalTime local = toLocal(zone, *time);
      return dateFrom(toSys(zone, local + date::days(amount)));
    }
  }
  return std::nullopt;
}

std::optional<Date> Calendar::nextDate(Date after, const DateComponents& c) const {
  const auto afterTime = sysTime(after);
  const date::time_zone* zone = timeZone_.zone();
  if (!afterTime || !zone || c.empty()) return std::nullopt;
  if (!inRange(c.month, 1, 12) || !inRange(c.day, 1, 31) || !inRange(c.weekday, 1, 7) || !inRange(c.hour, 0, 23) ||
      !inRange(c.minute, 0, 59) || !inRange(c.second, 0, 59) || !inRange(c.year, -kMaxYear, kMaxYear)) {
    return std::nullopt;
  }
  // Levels: year 0, month 1, day or weekday 2, hour 3, minute 4, second 5.
  int lowest = 0;
  if (c.month) lowest = 1;
  if (c.day || c.weekday) lowest = 2;
  if (c.hour) lowest = 3;
  if (c.minute) lowest = 4;
  if (c.second) lowest = 5;
  // A unit is pinned when it lies below the lowest set one (a higher level).
  const auto hours = candidates(c.hour, lowest < 3, 0, 23);
  const auto minutes = candidates(c.minute, lowest < 4, 0, 59);
  const auto seconds = candidates(c.second, true, 0, 59);
  const bool dayPinned = lowest < 2;

  const LocalTime localAfter = toLocal(zone, *afterTime);
  // Start a day early: a daylight-saving gap can land a match of an earlier local date after `after`.
  const auto startDay = chrono::floor<date::days>(localAfter) - date::days(1);
  const date::year_month_day start(startDay);
  const date::year_month startMonth{start.year(), start.month()};
  const int firstYear = static_cast<int>(start.year());
  // The Gregorian calendar repeats after 400 years, which is 146,097 days or exactly 20,871 weeks,
  // so a combination of month, day and weekday that occurs at all occurs within this span.
  const int lastYear = firstYear + 400;

  for (int year = c.year ? static_cast<int>(*c.year) : firstYear; year <= (c.year ? *c.year : lastYear); ++year) {
    if (year < firstYear) break;
    for (std::int64_t month : candidates(c.month, lowest < 1, 1, 12)) {
      const date::year_month ym{date::year(year), date::month(static_cast<unsigned>(month))};
      if (ym < startMonth) continue;
      const auto lastDay = static_cast<std::int64_t>(static_cast<unsigned>(date::year_month_day_last(
          ym.year(), date::month_day_last(ym.month())).day()));
      // A day the month does not have is no match (31 April, 29 February outside leap years).
      for (std::int64_t day : candidates(c.day, dayPinned, 1, lastDay)) {
        if (day > lastDay) continue;
        const date::local_days effective(ym / date::day(static_cast<unsigned>(day)));
        if (effective < startDay) continue;
        if (c.weekday && static_cast<std::int64_t>(date::weekday(effective).c_encoding()) + 1 != *c.weekday) continue;
        for (std::int64_t hour : hours) {
          for (std::int64_t minute : minutes) {
            for (std::int64_t second : seconds) {
              const LocalTime local = LocalTime(effective.time_since_epoch()) + chrono::hours(hour) +
                                      chrono::minutes(minute) + chrono::seconds(second);
              // Drops local times far enough in the past without a zone lookup. Nearer ones must
              // be converted even if they read earlier than `after`: with `after` at 03:10
              // following a gap, a wanted 02:30 becomes 03:30 and is a match.
              if (local + chrono::hours(26) < localAfter) continue;
              const SysTime candidate = toSys(zone, local);
              // Compared as instants, and strictly, so passing a returned date back in moves on to
              // a later match.
              if (candidate > *afterTime) return dateFrom(candidate);
            }
          }
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace tideway::platform::foundation
