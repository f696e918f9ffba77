#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/usernotifications/NotificationRequest.hpp"
#include "platform/usernotifications/embedded/AttachmentFolders.hpp"
#include "platform/usernotifications/embedded/DeliveredNotifications.hpp"
#include "platform/usernotifications/embedded/NotificationStore.hpp"
#include "platform/usernotifications/embedded/PendingChanges.hpp"
#include "platform/usernotifications/embedded/PendingRequests.hpp"

namespace tideway::platform::dispatch {
class DispatchQueue;
}

namespace tideway::platform::usernotifications::embedded {

// The pending requests and delivered notifications of one notification store, in memory and in the
// store: it fires requests on the dispatch clock as they fall due, keeps what it delivers, and stores
// every change, a batch at a time in one transaction. It knows nothing of the person or the
// application: its owner says whether it may deliver and shows what was delivered. The embedded center
// is built on it, and so can be a process that delivers while the application is closed.
// Made on any thread (it reads the store then); after that, used on its queue only.
class NotificationScheduler : public std::enable_shared_from_this<NotificationScheduler> {
 public:
  using Completion = PendingChanges::Waiting;
  using Settings = std::map<std::string, std::string>;

  struct Hooks {
    // Whether a request that falls due is delivered; when not, it leaves unseen and is not kept.
    std::function<bool()> mayDeliver;
    // A notification just delivered, once that is stored.
    std::function<void(const Notification&)> delivered;
    // The store's settings, each time the store is read: when it opens and after a write failed.
    std::function<void(const Settings&)> settingsRead;
  };

  // Opens (or creates) the store in `directory`, with the attachment copies beside it, and reads it.
  // Throws UserNotificationsError (storeFailed) when it cannot.
  NotificationScheduler(const std::filesystem::path& directory, std::shared_ptr<dispatch::DispatchQueue> queue,
                        Hooks hooks);
  ~NotificationScheduler();
  NotificationScheduler(const NotificationScheduler&) = delete;
  NotificationScheduler& operator=(const NotificationScheduler&) = delete;

  // Removes attachment copies nothing refers to, delivers what fell due while nothing ran, stores that,
  // and waits for the next fire time.
  void start();
  // Nothing fires any more; what was changed is stored.
  void stop();

  // Schedules the request, or delivers it at once when it has no trigger, in place of a pending one
  // with its identifier. `completion` (it may be empty) hears when that is stored.
  void add(NotificationRequest request, Completion completion);
  void removePending(const std::vector<std::string>& identifiers);
  void removeAllPending();
  // Each gives the identifiers of the delivered notifications it removed.
  std::vector<std::string> removeDelivered(const std::vector<std::string>& identifiers);
  std::vector<std::string> removeAllDelivered();
  void putSetting(std::string key, std::string value);
  // `completion` hears how the changes made so far are stored.
  void whenStored(Completion completion);

  std::vector<NotificationRequest> pendingRequests() const { return pending_.requests(); }
  std::vector<Notification> deliveredNotifications() const { return delivered_.notifications(); }
  const Notification* delivered(const std::string& identifier) const { return delivered_.find(identifier); }

 private:
  void read();
  void flushSoon();
  void flush();
  void rearm();
  void fireSoon();
  void fireDue();
  void fire(const std::string& identifier, TimePoint now);
  void deliver(const NotificationRequest& request, const std::string& encoded, const std::string& folder,
               TimePoint now);

  std::shared_ptr<dispatch::DispatchQueue> queue_;
  Hooks hooks_;
  std::unique_ptr<NotificationStore> store_;
  PendingChanges changes_;
  AttachmentFolders folders_;
  PendingRequests pending_{changes_, folders_};
  DeliveredNotifications delivered_{changes_, folders_};
  std::int64_t nextSequence_ = 1;  // for additions, deliveries and attachment folders alike
  bool stopped_ = false;
  bool flushQueued_ = false;
  bool fireQueued_ = false;
  std::optional<TimePoint> armed_;  // the clock's timer for the earliest fire time
};

}  // namespace tideway::platform::usernotifications::embedded
