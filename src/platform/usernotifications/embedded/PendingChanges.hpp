#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/usernotifications/NotificationContent.hpp"
#include "platform/usernotifications/embedded/NotificationStore.hpp"

namespace tideway::platform::usernotifications::embedded {

// The changes made in memory that the store does not hold yet, and what waits for them (answers,
// presentations). The NotificationScheduler and its parts add to it; the scheduler takes it all out
// at once and stores it in one transaction. Used on the scheduler's queue only.
class PendingChanges {
 public:
  // Runs once the changes it waits for are stored (no error) or could not be (the store's error).
  using Waiting = std::function<void(std::optional<UserNotificationsError>)>;

  // What one transaction holds, and who hears how it went.
  struct Batch {
    std::vector<NotificationStore::Change> changes;
    std::vector<Waiting> waiting;

    // Tells everyone waiting, in the order they started to wait.
    void finish(const std::optional<UserNotificationsError>& error);
  };

  PendingChanges() = default;
  PendingChanges(const PendingChanges&) = delete;
  PendingChanges& operator=(const PendingChanges&) = delete;

  void add(NotificationStore::Change change);
  // `waiting` hears how the changes added so far (and any added before the next take) went.
  void whenStored(Waiting waiting) { batch_.waiting.push_back(std::move(waiting)); }
  // True when no change waits for the store (something may still wait to hear of the next batch).
  bool empty() const { return batch_.changes.empty(); }
  // Everything so far, for one transaction; nothing is left behind.
  Batch take();

 private:
  Batch batch_;
};

}  // namespace tideway::platform::usernotifications::embedded
