/*
 * Holds back a call's answer until finish has supplied it and the count of outstanding additions
 * is back at zero, whichever happens last, since both paths end in sendWhenStored.
 */
#include "notifications/ScheduleAnswer.hpp"

#include <utility>

#include "host/HostLog.hpp"
#include "notifications/LocalNotificationsError.hpp"

namespace tideway::notifications {

std::function<void(std::optional<platform::usernotifications::UserNotificationsError>)> ScheduleAnswer::addition() {
  {
    std::lock_guard lock(mutex_);
    ++unstored_;
  }
  // Owning `self` keeps this object alive until the center has dropped the completion.
  return [self = shared_from_this()](std::optional<platform::usernotifications::UserNotificationsError> error) {
    if (error) host::HostLog::print(error->description());
    std::unique_lock lock(self->mutex_);
    if (error && !self->refusal_) self->refusal_ = error->description();
    --self->unstored_;
    self->sendWhenStored(std::move(lock));
  };
}

void ScheduleAnswer::finish(Answer answer) {
  std::unique_lock lock(mutex_);
  answer_ = std::move(answer);
  sendWhenStored(std::move(lock));
}

void ScheduleAnswer::sendWhenStored(std::unique_lock<std::mutex> lock) {
  if (unstored_ > 0 || !answer_) return;
  // Emptying answer_ under the lock prevents a second send; unlocking first lets the callback run
  // without the mutex held.
  const Answer answer = std::exchange(answer_, nullptr);
  const auto refusal = refusal_;
  lock.unlock();
  if (refusal) {
    reject(call_, LocalNotificationsError::scheduleFailed, *refusal);
  } else {
    answer(call_);
  }
}

}  // namespace tideway::notifications
