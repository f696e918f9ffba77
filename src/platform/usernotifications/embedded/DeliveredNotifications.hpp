#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/usernotifications/NotificationRequest.hpp"
#include "platform/usernotifications/embedded/AttachmentFolders.hpp"
#include "platform/usernotifications/embedded/PendingChanges.hpp"

namespace tideway::platform::usernotifications::embedded {

// The notifications delivered and still kept, in the order they were delivered, each with its
// attachment folder. Every change goes into the pending changes too, so the store follows. Part of the
// NotificationScheduler; used on its queue only.
class DeliveredNotifications {
 public:
  struct Entry {
    Notification notification;
    std::int64_t sequence = 0;  // its place in the order of deliveries
    std::string folder;         // of its attachment copies; "" for none
  };

  DeliveredNotifications(PendingChanges& changes, AttachmentFolders& folders) : changes_(changes), folders_(folders) {}
  DeliveredNotifications(const DeliveredNotifications&) = delete;
  DeliveredNotifications& operator=(const DeliveredNotifications&) = delete;

  // A notification as the store holds it: the store needs no change.
  void restore(Entry entry);
  // Keeps a notification just delivered, in place of an earlier one with its identifier. `encoded` is
  // the stored form of its request.
  void put(Entry entry, const std::string& encoded);
  // False when no notification has the identifier.
  bool remove(const std::string& identifier);
  void removeAll();
  // Forgets them all without a change to the store, before it is read again.
  void clear();

  const Notification* find(const std::string& identifier) const;
  std::vector<Notification> notifications() const;  // in the order they were delivered
  std::vector<std::string> identifiers() const;     // in the same order

 private:
  void keep(Entry entry);
  bool forget(const std::string& identifier);

  PendingChanges& changes_;
  AttachmentFolders& folders_;
  std::unordered_map<std::string, Entry> entries_;
  std::map<std::int64_t, std::string> order_;
};

}  // namespace tideway::platform::usernotifications::embedded
