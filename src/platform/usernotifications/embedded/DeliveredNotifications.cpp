/*
 * Keeps the delivered notifications in two maps that must change together: entries_ finds one by
 * identifier, and order_ lists the identifiers by delivery sequence. keep() and forget() update
 * both, and the public methods add the folder claims and the store changes around them.
 */
#include "platform/usernotifications/embedded/DeliveredNotifications.hpp"

namespace tideway::platform::usernotifications::embedded {

void DeliveredNotifications::keep(Entry entry) {
  // Copied first, because the entry it comes from is moved away below.
  const std::string identifier = entry.notification.request().identifier();
  // Sequences have to be unique, and an earlier entry with this identifier must be forgotten
  // beforehand, or its old sequence would stay and list the notification twice.
  order_[entry.sequence] = identifier;
  entries_.insert_or_assign(identifier, std::move(entry));
}

bool DeliveredNotifications::forget(const std::string& identifier) {
  auto found = entries_.find(identifier);
  if (found == entries_.end()) return false;
  order_.erase(found->second.sequence);
  folders_.release(found->second.folder);
  entries_.erase(found);
  return true;
}

void DeliveredNotifications::restore(Entry entry) {
  folders_.acquire(entry.folder);
  keep(std::move(entry));
}

void DeliveredNotifications::put(Entry entry, const std::string& encoded) {
  const std::string& identifier = entry.notification.request().identifier();
  // Counted before an earlier delivery (a repeat shares its folder) lets go of it.
  folders_.acquire(entry.folder);
  // With "a" kept at sequence 3 and put again at 8, this drops 3 from order_, so "a" moves to the
  // end.
  forget(identifier);  // its stored row is replaced, not deleted
  changes_.add(NotificationStore::PutDelivered{
      {identifier, entry.sequence, entry.notification.date().timeIntervalSince1970(), encoded, entry.folder}});
  keep(std::move(entry));
}

bool DeliveredNotifications::remove(const std::string& identifier) {
  if (!forget(identifier)) return false;
  changes_.add(NotificationStore::DeleteDelivered{identifier});
  return true;
}

void DeliveredNotifications::removeAll() {
  for (const auto& [identifier, entry] : entries_) folders_.release(entry.folder);
  clear();
  changes_.add(NotificationStore::DeleteAllDelivered{});
}

// Releases no folder claims; removeAll does that itself before calling this.
void DeliveredNotifications::clear() {
  entries_.clear();
  order_.clear();
}

const Notification* DeliveredNotifications::find(const std::string& identifier) const {
  // The pointer leads into the kept entry, so it is good only until that entry is replaced or
  // removed.
  auto found = entries_.find(identifier);
  return found == entries_.end() ? nullptr : &found->second.notification;
}

std::vector<Notification> DeliveredNotifications::notifications() const {
  std::vector<Notification> notifications;
  notifications.reserve(order_.size());
  for (const auto& [sequence, identifier] : order_) notifications.push_back(entries_.at(identifier).notification);
  return notifications;
}

std::vector<std::string> DeliveredNotifications::identifiers() const {
  std::vector<std::string> identifiers;
  identifiers.reserve(order_.size());
  for (const auto& [sequence, identifier] : order_) identifiers.push_back(identifier);
  return identifiers;
}

}  // namespace tideway::platform::usernotifications::embedded
