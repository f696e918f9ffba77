#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/usernotifications/NotificationRequest.hpp"
#include "platform/usernotifications/embedded/AttachmentFolders.hpp"
#include "platform/usernotifications/embedded/FireSchedule.hpp"
#include "platform/usernotifications/embedded/PendingChanges.hpp"

namespace tideway::platform::usernotifications::embedded {

// The requests waiting to fire, in the order they were added, each with its stored form, the next time
// it fires and its attachment folder; a FireSchedule says which falls due next. Every change goes into
// the pending changes too, so the store follows. Part of the NotificationScheduler; used on its queue.
class PendingRequests {
 public:
  struct Entry {
    NotificationRequest request;
    std::int64_t sequence = 0;          // its place in the order of additions
    std::string encoded;                // its stored form
    std::optional<TimePoint> nextFire;  // none: it never fires again
    std::string folder;                 // of its attachment copies; "" for none
  };

  PendingRequests(PendingChanges& changes, AttachmentFolders& folders) : changes_(changes), folders_(folders) {}
  PendingRequests(const PendingRequests&) = delete;
  PendingRequests& operator=(const PendingRequests&) = delete;

  // A request as the store holds it: the store needs no change.
  void restore(Entry entry);
  // Adds a request (one with the same identifier is removed first).
  void put(Entry entry);
  void reschedule(const std::string& identifier, TimePoint nextFire);
  void remove(const std::string& identifier);
  void removeAll();
  // Forgets them all without a change to the store, before it is read again.
  void clear();

  const Entry* find(const std::string& identifier) const;
  std::vector<NotificationRequest> requests() const;  // in the order they were added
  std::optional<TimePoint> earliestFire() const { return schedule_.earliest(); }
  // The identifiers due by `now`, earliest first. They stay pending until fired (rescheduled or removed).
  std::vector<std::string> takeDue(TimePoint now) { return schedule_.takeDue(now); }

 private:
  void keep(Entry entry);

  PendingChanges& changes_;
  AttachmentFolders& folders_;
  std::unordered_map<std::string, Entry> entries_;
  std::map<std::int64_t, std::string> order_;
  FireSchedule schedule_;
};

}  // namespace tideway::platform::usernotifications::embedded
