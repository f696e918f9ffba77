#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.hpp"

namespace tideway::platform::dispatch {
class DispatchQueue;
}

namespace tideway::platform::foundation {

using NotificationName = std::string;

struct Notification {
  NotificationName name;
  Value object;  // null when the poster gave none
  Dictionary userInfo;
};

// Broadcasts notifications by name within the process. Observers are selector-style (an observer
// identity and a callback, run on the posting thread) or blocks on a dispatch queue (run inline when
// posted on that queue, else queued to it in posting order).
class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;
  class Observer;  // the token of a block observer
  using Token = std::shared_ptr<Observer>;

  static NotificationCenter& defaultCenter();

  NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  void addObserver(const void* observer, Callback selector, const NotificationName& name);
  Token addObserver(const NotificationName& name, dispatch::DispatchQueue* queue, Callback block);

  // Removes every selector registration of `observer`.
  void removeObserver(const void* observer);
  void removeObserver(const Token& token);

  void post(const NotificationName& name, Value object = {}, Dictionary userInfo = {});

 private:
  struct Registration {
    NotificationName name;
    const void* observer = nullptr;  // selector-style
    Token token;                     // block-style
    dispatch::DispatchQueue* queue = nullptr;
    std::shared_ptr<Callback> callback;
  };
  std::mutex mutex_;
  std::vector<Registration> registrations_;
};

class NotificationCenter::Observer {
 public:
  Observer() = default;
};

}  // namespace tideway::platform::foundation
