/*
 * Gathers store changes and the callbacks waiting for them, and hands both over as one batch.
 */
#include "platform/usernotifications/embedded/PendingChanges.hpp"

#include <utility>

namespace tideway::platform::usernotifications::embedded {

void PendingChanges::Batch::finish(const std::optional<UserNotificationsError>& error) {
  for (auto& waiter : waiting) waiter(error);
}

void PendingChanges::add(NotificationStore::Change change) { batch_.changes.push_back(std::move(change)); }

// Leaves a fresh batch behind, so a waiter that adds changes while it is being told adds them to
// the next one.
PendingChanges::Batch PendingChanges::take() { return std::exchange(batch_, Batch{}); }

}  // namespace tideway::platform::usernotifications::embedded
