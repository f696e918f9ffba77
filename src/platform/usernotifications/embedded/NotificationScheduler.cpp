/*
 * Moves requests from pending to delivered when their time comes and writes the changes to the
 * store in batches. An operation changes memory first and queues a flush; the flush applies the
 * batch, then finishes the completions waiting for it and sets the next alarm. When an alarm
 * rings, the due identifiers are taken and each request is delivered, rescheduled or removed. The
 * state has no lock, so after construction all of this belongs on the one queue.
 */
#include "platform/usernotifications/embedded/NotificationScheduler.hpp"

#include <algorithm>

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/usernotifications/embedded/RequestCoding.hpp"

namespace tideway::platform::usernotifications::embedded {

namespace fs = std::filesystem;
using dispatch::Clock;
using Error = UserNotificationsError;

namespace {

fs::path attachmentsFolder(const fs::path& directory) {
  const fs::path folder = directory / "Attachments";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    throw Error(Error::Code::storeFailed,
                "Cannot create the notification store's folder " + folder.string() + ": " + error.message());
  }
  return folder;
}

std::optional<TimePoint> timePointOf(const std::optional<std::int64_t>& microseconds) {
  if (!microseconds) return std::nullopt;
  return TimePoint(std::chrono::microseconds(*microseconds));
}

}  // namespace

NotificationScheduler::NotificationScheduler(const fs::path& directory, std::shared_ptr<dispatch::DispatchQueue> queue,
                                             Hooks hooks)
    : queue_(std::move(queue)), hooks_(std::move(hooks)), folders_(attachmentsFolder(directory)) {
  store_ = std::make_unique<NotificationStore>((directory / "notifications.sqlite").string());
  read();  // no task runs yet: the queue is ours alone
}

NotificationScheduler::~NotificationScheduler() = default;

// What is in memory follows the store; the store is read at start and again after a write failed.
void NotificationScheduler::read() {
  // Loaded before anything is cleared, so that a failing load leaves memory as it was.
  StoreContents contents = store_->load();
  pending_.clear();
  delivered_.clear();
  folders_.forgetUses();
  for (auto& row : contents.pending) {
    // Unreadable rows count too, or a new request could get a number that a stored row still has.
    nextSequence_ = std::max(nextSequence_, row.sequence + 1);
    auto request = decodeRequest(row.request);
    if (!request) {
      foundation::Log::warning("notification store: skipped the unreadable pending request " + row.identifier);
      continue;
    }
    pending_.restore(
        {std::move(*request), row.sequence, std::move(row.request), timePointOf(row.nextFire), row.folder});
  }
  for (auto& row : contents.delivered) {
    nextSequence_ = std::max(nextSequence_, row.sequence + 1);
    auto request = decodeRequest(row.request);
    if (!request) {
      foundation::Log::warning("notification store: skipped the unreadable delivered notification " + row.identifier);
      continue;
    }
    Notification notification(foundation::Date(row.deliveredAt), std::move(*request));
    delivered_.restore({std::move(notification), row.sequence, row.folder});
  }
  if (hooks_.settingsRead) hooks_.settingsRead(contents.settings);
}

void NotificationScheduler::start() {
  folders_.removeOrphans();
  fireDue();
  flush();
}

void NotificationScheduler::stop() {
  if (stopped_) return;
  // Set first, so that the rearm at the end of flush sets no new alarm.
  stopped_ = true;
  flush();
}

// --- changes and the store

void NotificationScheduler::flushSoon() {
  // Changes made before the queued flush runs share one batch. The task holds a strong reference,
  // so they are still written if the owner lets go meanwhile.
  if (flushQueued_) return;
  flushQueued_ = true;
  queue_->async([self = shared_from_this()] { self->flush(); });
}

void NotificationScheduler::flush() {
  // Cleared first, so that a completion which makes a further change can queue another flush.
  flushQueued_ = false;
  auto batch = changes_.take();
  const auto unusedFolders = folders_.takeUnused();
  try {
    store_->apply(batch.changes);
  } catch (const Error& error) {
    foundation::Log::error(error.description());
    // What is in memory went ahead of the store; the store is what counts.
    try {
      read();
    } catch (const Error& again) {
      foundation::Log::error(again.description());
    }
    batch.finish(error);
    rearm();
    return;
  }
  // Folders go only after the store has accepted the batch; until then, and after a failed write,
  // stored rows may still name them.
  folders_.remove(unusedFolders);
  batch.finish(std::nullopt);
  rearm();
}

void NotificationScheduler::whenStored(Completion completion) {
  changes_.whenStored(std::move(completion));
  flushSoon();
}

void NotificationScheduler::putSetting(std::string key, std::string value) {
  changes_.add(NotificationStore::PutSetting{std::move(key), std::move(value)});
  flushSoon();
}

// --- pending requests

void NotificationScheduler::add(NotificationRequest request, Completion completion) {
  const TimePoint now = Clock::shared().now();
  std::string folder;
  if (!request.content().attachments.empty()) {
    try {
      // A failed copy returns before the removal below, so an earlier request with this identifier
      // stays pending.
      std::tie(request, folder) = folders_.copyAttachments(request, nextSequence_++);
    } catch (const Error& error) {
      if (completion) completion(error);
      return;
    }
  }
  pending_.remove(request.identifier());
  if (completion) changes_.whenStored(std::move(completion));
  std::string encoded = encodeRequest(request);
  folders_.acquire(folder);  // held while the request finds its place: copies nothing keeps then go
  if (!request.trigger()) {
    deliver(request, encoded, folder, now);
  } else {
    // A trigger with no first time still leaves the request pending, just without a fire time.
    const auto next = firstFireTime(*request.trigger(), now);
    pending_.put({std::move(request), nextSequence_++, std::move(encoded), next, folder});
  }
  folders_.release(folder);
  flushSoon();
}

void NotificationScheduler::removePending(const std::vector<std::string>& identifiers) {
  for (const auto& identifier : identifiers) pending_.remove(identifier);
  if (!changes_.empty()) flushSoon();
}

void NotificationScheduler::removeAllPending() {
  pending_.removeAll();
  flushSoon();
}

std::vector<std::string> NotificationScheduler::removeDelivered(const std::vector<std::string>& identifiers) {
  std::vector<std::string> removed;
  for (const auto& identifier : identifiers) {
    if (delivered_.remove(identifier)) removed.push_back(identifier);
  }
  if (!changes_.empty()) flushSoon();
  return removed;
}

std::vector<std::string> NotificationScheduler::removeAllDelivered() {
  auto removed = delivered_.identifiers();
  delivered_.removeAll();
  flushSoon();
  return removed;
}

// --- firing

void NotificationScheduler::rearm() {
  if (stopped_) return;
  const auto earliest = pending_.earliestFire();
  if (!earliest) return;
  if (*earliest <= Clock::shared().now()) {
    fireSoon();
    return;
  }
  // An alarm at or before the earliest time is enough: armed for 100 with 130 as the earliest, the
  // wake-up at 100 finds nothing due and arms for 130. For an earliest of 80 a second alarm is
  // set; the one for 100 still rings, but clears armed_ only if the times match.
  if (armed_ && *armed_ <= *earliest) return;
  armed_ = *earliest;
  Clock::shared().schedule(*earliest, queue_, [weak = weak_from_this(), at = *earliest] {
    auto self = weak.lock();
    if (!self) return;
    if (self->armed_ == at) self->armed_.reset();
    self->fireDue();
  });
}

void NotificationScheduler::fireSoon() {
  // Firing gets a task of its own, so that fireDue and rearm do not call each other recursively
  // when something is already due.
  if (fireQueued_) return;
  fireQueued_ = true;
  queue_->async([self = shared_from_this()] {
    self->fireQueued_ = false;
    self->fireDue();
  });
}

void NotificationScheduler::fireDue() {
  if (stopped_) return;
  const TimePoint now = Clock::shared().now();
  // The identifiers taken here are off the schedule, so fire must give each a new time or remove
  // its request.
  for (const auto& identifier : pending_.takeDue(now)) fire(identifier, now);
  if (!changes_.empty()) flushSoon();
  rearm();
}

// A repeating request stays pending for its next time; any other leaves once delivered. A repeat that
// fell due many times while time moved on (the clock jumped, the machine slept, a long advance of the
// manual clock) fires once, for the latest of those times, as a device that slept through them shows it.
void NotificationScheduler::fire(const std::string& identifier, TimePoint now) {
  const auto* entry = pending_.find(identifier);
  if (!entry) return;
  const auto& trigger = entry->request.trigger();
  std::optional<TimePoint> next;
  if (trigger && trigger->repeats() && entry->nextFire) {
    // Take a 60 s repeat due at 60 while the manual clock advances to 200: latest is 180, so at 60
    // it is only rescheduled, and at 180 it is delivered with 240 as next. After a plain jump to
    // 200, latest is 180 too, but it is delivered at once.
    const TimePoint horizon = std::max(now, Clock::shared().advancingTo().value_or(now));
    const TimePoint latest = latestFireTime(*trigger, *entry->nextFire, horizon);
    if (latest > now) {  // a later time of it comes within this advance: that one fires
      pending_.reschedule(identifier, latest);
      return;
    }
    next = nextFireTime(*trigger, latest, now);
  }
  // The entry points into pending_, so it is used before the reschedule or removal below can
  // invalidate it.
  deliver(entry->request, entry->encoded, entry->folder, now);
  if (next) {
    pending_.reschedule(identifier, *next);
  } else {
    pending_.remove(identifier);
  }
}

void NotificationScheduler::deliver(const NotificationRequest& request, const std::string& encoded,
                                    const std::string& folder, TimePoint now) {
  // Without permission the notification is dropped, yet fire carries on, so a one-time request
  // still leaves the pending ones.
  if (!hooks_.mayDeliver || !hooks_.mayDeliver()) return;
  Notification notification(foundation::Date(dispatch::secondsSince1970(now)), request);
  delivered_.put({notification, nextSequence_++, folder}, encoded);
  // The hook runs only once the delivery is stored; after a failed write nothing is announced.
  changes_.whenStored([this, notification](const std::optional<Error>& error) {
    if (!error && hooks_.delivered) hooks_.delivered(notification);
  });
  flushSoon();
}

}  // namespace tideway::platform::usernotifications::embedded
