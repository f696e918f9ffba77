/*
 * Keeps a list of registrations and delivers each posted notification to those with the same name.
 * Observers register either under a pointer or under a returned token, and each kind has its own
 * removal. post() gathers its matches under the lock and calls them after releasing it.
 */
#include "platform/foundation/NotificationCenter.hpp"

#include <algorithm>

#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter instance;
  return instance;
}

NotificationCenter::NotificationCenter() = default;

void NotificationCenter::addObserver(const void* observer, Callback selector, const NotificationName& name) {
  std::lock_guard lock(mutex_);
  registrations_.push_back({name, observer, nullptr, nullptr, std::make_shared<Callback>(std::move(selector))});
}

NotificationCenter::Token NotificationCenter::addObserver(const NotificationName& name,
                                                          dispatch::DispatchQueue* queue, Callback block) {
  auto token = std::make_shared<Observer>();
  std::lock_guard lock(mutex_);
  registrations_.push_back({name, nullptr, token, queue, std::make_shared<Callback>(std::move(block))});
  return token;
}

void NotificationCenter::removeObserver(const void* observer) {
  std::lock_guard lock(mutex_);
  // Token registrations have a null observer; the token check keeps a null pointer passed here
  // from removing them.
  std::erase_if(registrations_, [&](const Registration& r) { return r.observer == observer && !r.token; });
}

void NotificationCenter::removeObserver(const Token& token) {
  if (!token) return;
  std::lock_guard lock(mutex_);
  std::erase_if(registrations_, [&](const Registration& r) { return r.token == token; });
}

void NotificationCenter::post(const NotificationName& name, Value object, Dictionary userInfo) {
  // Copies let callbacks add, remove or post without deadlock. A removal made meanwhile does not
  // affect the matches already gathered.
  std::vector<Registration> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& r : registrations_) {
      if (r.name == name) matching.push_back(r);
    }
  }
  // Shared, so it outlives this call until the last queued block has run.
  auto notification = std::make_shared<const Notification>(Notification{name, std::move(object), std::move(userInfo)});
  for (const auto& r : matching) {
    // Without a queue, or when already on it, the callback runs before post() returns.
    if (r.queue && !r.queue->isCurrent()) {
      r.queue->async([callback = r.callback, notification] { (*callback)(*notification); });
    } else {
      (*r.callback)(*notification);
    }
  }
}

}  // namespace tideway::platform::foundation
