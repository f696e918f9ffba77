/*
 * Works out when triggers fire and keeps the waiting requests in time order. The free functions
 * derive a first, next or latest time from the trigger's type: interval triggers by arithmetic on
 * the step, calendar triggers by asking for matching dates. The schedule holds each entry twice,
 * in a set sorted by time and in a map from identifier to the same key, so both must change
 * together.
 */
#include "platform/usernotifications/embedded/FireSchedule.hpp"

#include <algorithm>

namespace tideway::platform::usernotifications::embedded {

namespace {

foundation::Date dateOf(TimePoint time) { return foundation::Date(dispatch::secondsSince1970(time)); }
TimePoint timePointOf(foundation::Date date) { return dispatch::timePointFromSeconds(date.timeIntervalSince1970()); }

}  // namespace

std::optional<TimePoint> firstFireTime(const NotificationTrigger& trigger, TimePoint now) {
  if (auto* interval = dynamic_cast<const TimeIntervalNotificationTrigger*>(&trigger)) {
    return now + dispatch::durationFromSeconds(interval->timeInterval());
  }
  if (auto* calendar = dynamic_cast<const CalendarNotificationTrigger*>(&trigger)) {
    if (auto date = calendar->nextTriggerDate(dateOf(now))) return timePointOf(*date);
  }
  return std::nullopt;
}

// Counts whole steps from the last fire time, so a late delivery does not shift the rhythm and the
// result lies strictly after `now`. With a step of 60 s, fired at 0 and now at 150, missed is 2
// and the answer is 180; with now at exactly 120 it is 180 as well.
std::optional<TimePoint> nextFireTime(const NotificationTrigger& trigger, TimePoint firedAt, TimePoint now) {
  if (auto* interval = dynamic_cast<const TimeIntervalNotificationTrigger*>(&trigger)) {
    const auto step = dispatch::durationFromSeconds(interval->timeInterval());
    if (step.count() <= 0) return std::nullopt;
    const auto missed = now > firedAt ? (now - firedAt) / step : 0;
    return firedAt + (missed + 1) * step;
  }
  if (auto* calendar = dynamic_cast<const CalendarNotificationTrigger*>(&trigger)) {
    if (auto date = calendar->nextTriggerDate(dateOf(std::max(now, firedAt)))) return timePointOf(*date);
  }
  return std::nullopt;
}

TimePoint latestFireTime(const NotificationTrigger& trigger, TimePoint due, TimePoint horizon) {
  if (horizon <= due) return due;
  if (auto* interval = dynamic_cast<const TimeIntervalNotificationTrigger*>(&trigger)) {
    const auto step = dispatch::durationFromSeconds(interval->timeInterval());
    if (step.count() <= 0) return due;
    return due + ((horizon - due) / step) * step;
  }
  const auto* calendar = dynamic_cast<const CalendarNotificationTrigger*>(&trigger);
  if (!calendar) return due;
  // Look back from the horizon in ever longer stretches, so that a trigger that matches every minute
  // costs a few look-ups however far the horizon is.
  for (std::chrono::microseconds stretch = std::chrono::seconds(1);; stretch *= 2) {
    // With matches on whole minutes, due at 0 and a horizon of 150 s, stretches up to 16 s find
    // nothing; 32 s starts at 118 and finds 120. Once the start is clamped to `due`, that pass is
    // the last.
    const TimePoint from = horizon - due > stretch ? horizon - stretch : due;
    std::optional<TimePoint> latest;
    for (auto date = calendar->nextTriggerDate(dateOf(from)); date && timePointOf(*date) <= horizon;
         date = calendar->nextTriggerDate(*date)) {
      latest = timePointOf(*date);
    }
    if (latest) return std::max(*latest, due);
    if (from == due) return due;
  }
}

void FireSchedule::set(const std::string& identifier, std::int64_t sequence, TimePoint at) {
  // The old key goes first: emplace would keep the existing map entry, and the set would hold two
  // times for one identifier.
  remove(identifier);
  Key key{at, sequence, identifier};
  order_.insert(key);
  byIdentifier_.emplace(identifier, std::move(key));
}

void FireSchedule::remove(const std::string& identifier) {
  auto found = byIdentifier_.find(identifier);
  if (found == byIdentifier_.end()) return;
  order_.erase(found->second);
  byIdentifier_.erase(found);
}

void FireSchedule::clear() {
  order_.clear();
  byIdentifier_.clear();
}

std::optional<TimePoint> FireSchedule::earliest() const {
  if (order_.empty()) return std::nullopt;
  return std::get<0>(*order_.begin());
}

std::vector<std::string> FireSchedule::takeDue(TimePoint now) {
  std::vector<std::string> due;
  while (!order_.empty() && std::get<0>(*order_.begin()) <= now) {
    due.push_back(std::get<2>(*order_.begin()));
    byIdentifier_.erase(due.back());
    order_.erase(order_.begin());
  }
  return due;
}

}  // namespace tideway::platform::usernotifications::embedded
