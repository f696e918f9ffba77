#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/PluginCall.hpp"
#include "platform/usernotifications/NotificationContent.hpp"

namespace tideway::notifications {

// The answer to one "schedule" or "update" call. It goes out once the notification center has stored
// every request the call handed to it, so that what the call confirms survives a crash; when the center
// could not store one, the call is rejected with scheduleFailed instead. Used by LocalNotificationsPlugin;
// any thread.
class ScheduleAnswer : public std::enable_shared_from_this<ScheduleAnswer> {
 public:
  using Answer = std::function<void(const host::PluginCall&)>;

  explicit ScheduleAnswer(host::PluginCall call) : call_(std::move(call)) {}
  ScheduleAnswer(const ScheduleAnswer&) = delete;
  ScheduleAnswer& operator=(const ScheduleAnswer&) = delete;

  // The completion for the center's add of one more request.
  std::function<void(std::optional<platform::usernotifications::UserNotificationsError>)> addition();
  // What the call answers once every addition is stored; given once, after the last addition.
  void finish(Answer answer);

 private:
  void sendWhenStored(std::unique_lock<std::mutex> lock);

  std::mutex mutex_;
  host::PluginCall call_;
  std::size_t unstored_ = 0;
  std::optional<std::string> refusal_;  // the first addition the center could not store
  Answer answer_;
};

}  // namespace tideway::notifications
