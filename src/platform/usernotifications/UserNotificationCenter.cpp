/*
 * Holds the process-wide center behind a mutex; readers get their own shared pointer, which keeps
 * a center alive after it is replaced, and get null until one has been set.
 */
#include "platform/usernotifications/UserNotificationCenter.hpp"

#include <mutex>

namespace tideway::platform::usernotifications {

namespace {
std::mutex currentMutex;
std::shared_ptr<UserNotificationCenter>& currentCenter() {
  static std::shared_ptr<UserNotificationCenter> center;
  return center;
}
}  // namespace

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::current() {
  std::lock_guard lock(currentMutex);
  return currentCenter();
}

void UserNotificationCenter::setCurrent(std::shared_ptr<UserNotificationCenter> center) {
  std::lock_guard lock(currentMutex);
  currentCenter() = std::move(center);
}

}  // namespace tideway::platform::usernotifications
