#include "platform/usernotifications/embedded/FireSchedule.hpp"

namespace tideway::platform::usernotifications::embedded {

void FireSchedule::set(const std::string& identifier, std::int64_t sequence, TimePoint at) {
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

std::optional<FireSchedule::TimePoint> FireSchedule::earliest() const {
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
