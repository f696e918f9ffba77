#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/Clock.hpp"

namespace tideway::platform::usernotifications::embedded {

// The pending requests that will fire, ordered by when (ties in the order they were added). Every
// operation costs a logarithm of the number held, so firing does not slow down as more are pending.
class FireSchedule {
 public:
  using TimePoint = dispatch::TimePoint;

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
