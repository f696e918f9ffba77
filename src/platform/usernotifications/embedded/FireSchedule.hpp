#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/Clock.hpp"
#include "platform/usernotifications/NotificationTrigger.hpp"

namespace tideway::platform::usernotifications::embedded {

using dispatch::TimePoint;

// When a trigger first fires for a request added at `now`; nothing when it never does.
std::optional<TimePoint> firstFireTime(const NotificationTrigger& trigger, TimePoint now);
// The first time after `now` a repeating trigger that fired at `firedAt` fires again.
std::optional<TimePoint> nextFireTime(const NotificationTrigger& trigger, TimePoint firedAt, TimePoint now);
// The latest of the times a repeating trigger due at `due` fires by `horizon`; `due` when there is none
// later.
TimePoint latestFireTime(const NotificationTrigger& trigger, TimePoint due, TimePoint horizon);

// The pending requests that will fire, ordered by when (ties in the order they were added); kept by
// PendingRequests. Every operation costs a logarithm of the number held, so firing does not slow down
// as more are pending. Used from one thread at a time.
class FireSchedule {
 public:
  FireSchedule() = default;
  FireSchedule(const FireSchedule&) = delete;
  FireSchedule& operator=(const FireSchedule&) = delete;

  // Sets (or replaces) when `identifier` fires.
  void set(const std::string& identifier, std::int64_t sequence, TimePoint at);
  void remove(const std::string& identifier);
  void clear();
  std::optional<TimePoint> earliest() const;
  // The identifiers due by `now`, earliest first; they leave the schedule.
  std::vector<std::string> takeDue(TimePoint now);
  std::size_t size() const { return byIdentifier_.size(); }

 private:
  using Key = std::tuple<TimePoint, std::int64_t, std::string>;
  std::set<Key> order_;
  std::unordered_map<std::string, Key> byIdentifier_;
};

}  // namespace tideway::platform::usernotifications::embedded
