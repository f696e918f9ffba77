// Calendar matching and the plugin's schedule triggers, on the manual clock in a fixed time zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "notifications/LocalNotificationsError.hpp"
#include "notifications/NotificationTriggers.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/foundation/Calendar.hpp"

namespace tideway {
namespace {

namespace foundation = platform::foundation;
namespace un = platform::usernotifications;
using foundation::Calendar;
using foundation::CalendarUnit;
using foundation::Date;
using foundation::DateComponents;
using json::JsonObject;
using json::JsonValue;

// Calendar matching, date arithmetic and the choice of a trigger from a schedule object are
// checked here with tables of cases. Dates are written as ISO 8601 text, parsed on the way in and
// formatted as UTC on the way out, so a wrong offset shows up as a different hour. The fixture
// fixes the time zone before each test and puts it back afterwards, because the expected values
// hold for Berlin alone. Tests that depend on the present moment must also call setNow before they
// read the clock.
Date at(const std::string& text) {
  auto date = foundation::parseISO8601(text);
  EXPECT_TRUE(date) << text;
  return date.value_or(Date());
}

// A missing date becomes "none", so a table can expect "no such date" in the same column as a real
// one.
std::string text(const std::optional<Date>& date) { return date ? foundation::formatISO8601(*date) : "none"; }

// The time zone and the shared clock belong to the whole process, so whatever a test changes has
// to be undone for the tests that run after it.
class BerlinTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* previous = std::getenv("TZ");
    // The value is copied before setenv, which may invalidate the pointer from getenv. An empty
    // optional means TZ was not set at all, which differs from being set to an empty text.
    previousTZ_ = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("TZ", "Europe/Berlin", 1);
  }
  void TearDown() override {
    if (previousTZ_) {
      ::setenv("TZ", previousTZ_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    // This runs for each test, also for those that never called setNow, so no manual time is
    // carried into the next one.
    platform::dispatch::Clock::shared().useReal();
  }
  // The shared clock stands still at the given moment, so two readings of Date::now() in one test
  // give the same value.
  void setNow(const std::string& now) {
    platform::dispatch::Clock::shared().useManual(platform::dispatch::timePointFromSeconds(at(now).timeIntervalSince1970()));
  }
  std::optional<std::string> previousTZ_;
};

// The "after" text carries its local offset while the expected text is in UTC: 08:00 in Berlin
// reads 07:00Z in winter and 06:00Z in summer.
struct MatchCase {
  const char* name;
  JsonObject on;
  const char* after;
  const char* expected;  // UTC, or "none"
};

// Units below the lowest set one start at their minimum, and the result is the first match later
// than the given date. For month 3 and minute 30 the day and hour are free, so the first match is
// 1 March 00:30 local time, or 28 February 23:30Z.
TEST_F(BerlinTime, CalendarMatchesTheNextLocalDateTime) {
  // Clock changes give the least obvious rows. On 29 March 02:30 does not exist and moves by the
  // hour of the gap to 03:30+02:00, or 01:30Z. On 25 October 02:30 comes twice and the first one
  // counts, at 00:30Z. With minute 30 alone, the match after that first 02:30 is 03:30+01:00, or
  // 02:30Z, so the second pass is left out.
  const MatchCase cases[] = {
      {"units below the lowest set one are pinned", {{"hour", 8}}, "2026-03-10T12:00:00+01:00", "2026-03-11T07:00:00Z"},
      {"a match is strictly after", {{"hour", 8}, {"minute", 30}}, "2026-03-11T08:30:00+01:00", "2026-03-12T07:30:00Z"},
      {"weekday 1 is Sunday", {{"hour", 9}, {"weekday", 1}}, "2026-03-10T12:00:00+01:00", "2026-03-15T08:00:00Z"},
      {"a weekday alone means its midnight", {{"weekday", 2}}, "2026-03-10T12:00:00+01:00", "2026-03-15T23:00:00Z"},
      {"units above the highest set one are free", {{"second", 15}}, "2026-03-10T12:00:20+01:00", "2026-03-10T11:01:15Z"},
      {"units between set ones are free", {{"month", 3}, {"minute", 30}}, "2026-02-10T12:00:00+01:00", "2026-02-28T23:30:00Z"},
      {"a day June lacks is skipped", {{"day", 31}}, "2026-06-10T12:00:00+02:00", "2026-07-30T22:00:00Z"},
      {"after 31 January comes 31 March", {{"day", 31}}, "2026-01-31T00:00:00+01:00", "2026-03-30T22:00:00Z"},
      {"a day with its time skips short months", {{"day", 31}, {"hour", 8}}, "2026-03-31T09:00:00+02:00",
       "2026-05-31T06:00:00Z"},
      {"29th after a short February", {{"day", 29}}, "2027-02-01T00:00:00+01:00", "2027-03-28T22:00:00Z"},
      {"29 February only in a leap year", {{"month", 2}, {"day", 29}}, "2026-01-15T00:00:00+01:00",
       "2028-02-28T23:00:00Z"},
      {"29 February after one leap day is the next", {{"month", 2}, {"day", 29}, {"hour", 8}},
       "2028-02-29T09:00:00+01:00", "2032-02-29T07:00:00Z"},
      {"2100 is no leap year", {{"month", 2}, {"day", 29}}, "2097-01-01T00:00:00+01:00", "2104-02-28T23:00:00Z"},
      {"29 February of a year without one never comes", {{"year", 2027}, {"month", 2}, {"day", 29}},
       "2026-01-15T00:00:00+01:00", "none"},
      {"30 February never comes", {{"month", 2}, {"day", 30}, {"hour", 8}}, "2026-01-15T00:00:00+01:00", "none"},
      {"31 April never comes", {{"month", 4}, {"day", 31}}, "2026-01-15T00:00:00+01:00", "none"},
      {"a 31st that is a Friday", {{"day", 31}, {"weekday", 6}}, "2026-01-01T00:00:00+01:00", "2026-07-30T22:00:00Z"},
      {"a skipped time moves forward by the gap", {{"hour", 2}, {"minute", 30}}, "2026-03-28T12:00:00+01:00",
       "2026-03-29T01:30:00Z"},
      {"a repeated time means its first occurrence", {{"hour", 2}, {"minute", 30}}, "2026-10-24T12:00:00+02:00",
       "2026-10-25T00:30:00Z"},
      {"a repeated hour fires once", {{"minute", 30}}, "2026-10-25T02:30:00+02:00", "2026-10-25T02:30:00Z"},
      {"during the second pass the first occurrence is gone", {{"hour", 2}, {"minute", 30}}, "2026-10-25T02:10:00+01:00",
       "2026-10-26T01:30:00Z"},
      {"a year alone means its first instant", {{"year", 2027}}, "2026-03-10T12:00:00+01:00", "2026-12-31T23:00:00Z"},
      {"a past year never comes", {{"year", 2020}}, "2026-03-10T12:00:00+01:00", "none"},
      {"month 13 never comes", {{"month", 13}}, "2026-03-10T12:00:00+01:00", "none"},
      {"nothing set matches nothing", JsonObject{}, "2026-03-10T12:00:00+01:00", "none"},
  };
  // The calendar is taken after SetUp has set TZ, so it works in Berlin time.
  const Calendar calendar = Calendar::current();
  for (const auto& c : cases) {
    // The components go through the plugin's own conversion, so a row covers the reading of the
    // "on" object as well as the search. The case name is printed because the dates alone do not
    // tell which rule failed.
    EXPECT_EQ(text(calendar.nextDate(at(c.after), notifications::getDateComponents(c.on))), c.expected) << c.name;
  }
}

// A day added at noon on 28 March gives noon on 29 March, though only 23 hours pass. An hour added
// at 01:30 that night is a true hour and gives 03:30 local time. A month added to 31 January is
// cut to 28 February, the last day there is.
TEST_F(BerlinTime, AddingUnitsKeepsLocalTimeForDaysAndUpAndElapsedTimeBelow) {
  const Calendar calendar = Calendar::current();
  // The extreme values of the 64-bit count belong to the table too: a sum that is out of range has
  // to come back as no date, not as a wrapped one.
  struct {
    CalendarUnit unit;
    std::int64_t value;
    const char* from;
    const char* expected;
  } cases[] = {
      {CalendarUnit::month, 1, "2026-01-31T10:00:00+01:00", "2026-02-28T09:00:00Z"},
      {CalendarUnit::month, 12, "2026-01-31T10:00:00+01:00", "2027-01-31T09:00:00Z"},
      {CalendarUnit::year, 1, "2028-02-29T10:00:00+01:00", "2029-02-28T09:00:00Z"},
      {CalendarUnit::day, 1, "2026-03-28T12:00:00+01:00", "2026-03-29T10:00:00Z"},
      {CalendarUnit::weekOfYear, 2, "2026-03-20T12:00:00+01:00", "2026-04-03T10:00:00Z"},
      {CalendarUnit::hour, 1, "2026-03-29T01:30:00+01:00", "2026-03-29T01:30:00Z"},
      {CalendarUnit::minute, -90, "2026-03-29T03:30:00+02:00", "2026-03-29T00:00:00Z"},
      {CalendarUnit::month, std::numeric_limits<std::int64_t>::max(), "2026-01-31T10:00:00+01:00", "none"},
      {CalendarUnit::second, std::numeric_limits<std::int64_t>::min(), "2026-01-31T10:00:00+01:00", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(calendar.dateByAdding(c.unit, c.value, at(c.from))), c.expected) << c.from << " + " << c.value;
  }
}

struct ScheduleCase {
  const char* name;
  JsonObject schedule;
  const char* kind;  // "none", "interval", "calendar", or the failure "tooShort" / "cannotForm"
  // Rows that expect no trigger or a failure leave these two at their defaults, since they are not
  // compared there.
  double interval = 0;
  bool repeats = false;
};

// The keys are tried in the order "at", "on", "every", and the first usable one decides. A date
// given as text or a unit outside the table is not an error and gives no trigger.
TEST_F(BerlinTime, ScheduleObjectsGiveTheirTriggers) {
  // The clock has to be fixed before the table is built, because "at" becomes an interval counted
  // from now. The date matters too: a month from 31 January ends on 28 February, which is 28 days.
  setNow("2026-01-31T10:00:00+01:00");
  const Date now = Date::now();
  const double day = 86400;
  // The calendar rows all use this one object, so the check at the end of the loop can compare
  // with it.
  const JsonObject daily{{"hour", 8}, {"minute", 30}};
  // Short intervals are treated in two ways. With "every", 5 seconds or a count of 0 is raised to
  // 60 seconds, while a repeating "at" 10 seconds ahead is refused. A count that is not a whole
  // number is taken as 1, so 1.5 days become one day, whereas a negative or huge count is a
  // failure.
  const ScheduleCase cases[] = {
      {"at ten seconds ahead", {{"at", now.addingTimeInterval(10)}}, "interval", 10, false},
      {"at ten seconds ahead, repeating", {{"at", now.addingTimeInterval(10)}, {"repeats", true}}, "tooShort"},
      {"at two minutes ahead, repeating", {{"at", now.addingTimeInterval(120)}, {"repeats", true}}, "interval", 120, true},
      {"at now", {{"at", now}}, "none"},
      {"at an hour ago", {{"at", now.addingTimeInterval(-3600)}}, "none"},
      {"at as text counts as absent", {{"at", "2026-02-01T10:00:00Z"}}, "none"},
      {"on always repeats", {{"on", daily}, {"repeats", false}}, "calendar", 0, true},
      {"at wins over on", {{"at", now.addingTimeInterval(300)}, {"on", daily}}, "interval", 300, false},
      {"on wins over every", {{"on", daily}, {"every", "minute"}}, "calendar", 0, true},
      {"every minute", {{"every", "minute"}}, "interval", 60, true},
      {"every five seconds is clamped", {{"every", "second"}, {"count", 5}}, "interval", 60, true},
      {"count 0 is clamped", {{"every", "day"}, {"count", 0}}, "interval", 60, true},
      {"count absent is 1", {{"every", "hour"}}, "interval", 3600, true},
      {"a fractional count is absent", {{"every", "day"}, {"count", 1.5}}, "interval", day, true},
      {"two weeks twice is four weeks", {{"every", "two-weeks"}, {"count", 2}}, "interval", 28 * day, true},
      {"a month from 31 January", {{"every", "month"}}, "interval", 28 * day, true},
      {"a unit outside the table", {{"every", "Minute"}}, "none"},
      {"a negative count", {{"every", "day"}, {"count", -1}}, "cannotForm"},
      {"a count too large for the calendar", {{"every", "year"}, {"count", 1e30}}, "cannotForm"},
      {"an empty schedule", {}, "none"},
  };
  for (const auto& c : cases) {
    const std::string kind = c.kind;
    if (kind == "tooShort" || kind == "cannotForm") {
      try {
        notifications::handleScheduledNotification(c.schedule);
        // Without this line a schedule that wrongly gave a trigger, or none, would pass unnoticed,
        // as nothing would reach the catch block.
        ADD_FAILURE() << c.name << ": no failure";
      } catch (const notifications::LocalNotificationError& error) {
        // Both failures arrive as the same exception type, so the kind is what tells a too short
        // repeat from an interval that could not be formed.
        EXPECT_EQ(error.kind(), kind == "tooShort" ? notifications::LocalNotificationError::Case::triggerRepeatIntervalTooShort
                                                   : notifications::LocalNotificationError::Case::triggerConstructionFailed)
            << c.name;
      }
      continue;
    }
    const auto trigger = notifications::handleScheduledNotification(c.schedule);
    if (kind == "none") {
      // A null trigger is a regular result and differs from a failure, which is thrown.
      EXPECT_EQ(trigger, nullptr) << c.name;
      continue;
    }
    // The trigger is used in the next lines, so a null one has to end the test here.
    ASSERT_NE(trigger, nullptr) << c.name;
    EXPECT_EQ(trigger->repeats(), c.repeats) << c.name;
    if (kind == "interval") {
      // The cast is itself a check: it gives null if the schedule led to the other kind of
      // trigger.
      auto interval = std::dynamic_pointer_cast<const un::TimeIntervalNotificationTrigger>(trigger);
      ASSERT_NE(interval, nullptr) << c.name;
      EXPECT_DOUBLE_EQ(interval->timeInterval(), c.interval) << c.name;
    } else {
      auto calendar = std::dynamic_pointer_cast<const un::CalendarNotificationTrigger>(trigger);
      ASSERT_NE(calendar, nullptr) << c.name;
      EXPECT_EQ(calendar->dateComponents(), notifications::getDateComponents(daily)) << c.name;
      // Both sides of the comparison above come from getDateComponents, so a conversion that
      // dropped everything would still match itself. The plain 8 rules that out.
      EXPECT_EQ(calendar->dateComponents().hour, 8) << c.name;
    }
  }
}

// The text "3", the fraction 4.5 and the unknown key "x" are passed over without an error, and the
// valid units beside them are still taken.
TEST_F(BerlinTime, OnTakesOnlyIntegralNumbers) {
  const auto components =
      notifications::getDateComponents(JsonObject{{"year", 2027}, {"month", "3"}, {"day", 4.5}, {"weekday", 2}, {"x", 1}});
  // The expected value starts with no unit set, so comparing whole objects also shows that month
  // and day stayed unset.
  DateComponents expected;
  expected.year = 2027;
  expected.weekday = 2;
  EXPECT_EQ(components, expected);
}

}  // namespace
}  // namespace tideway
