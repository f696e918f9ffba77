#include "platform/usernotifications/embedded/EmbeddedNotificationCenter.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/Log.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/ui/Application.hpp"
#include "platform/usernotifications/embedded/FireSchedule.hpp"
#include "platform/usernotifications/embedded/NotificationStore.hpp"
#include "platform/usernotifications/embedded/RequestCoding.hpp"

namespace tideway::platform::usernotifications::embedded {

namespace fs = std::filesystem;
using dispatch::Clock;
using dispatch::TimePoint;
using foundation::Date;
using Error = UserNotificationsError;

namespace {

constexpr const char* kAuthorizationKey = "authorization";

std::string statusName(AuthorizationStatus status) {
  switch (status) {
    case AuthorizationStatus::notDetermined:
      return "notDetermined";
    case AuthorizationStatus::denied:
      return "denied";
    case AuthorizationStatus::authorized:
      return "authorized";
    case AuthorizationStatus::provisional:
      return "provisional";
    case AuthorizationStatus::ephemeral:
      return "ephemeral";
  }
  return "notDetermined";
}

std::optional<AuthorizationStatus> statusNamed(const std::string& name) {
  for (auto status : {AuthorizationStatus::notDetermined, AuthorizationStatus::denied, AuthorizationStatus::authorized,
                      AuthorizationStatus::provisional, AuthorizationStatus::ephemeral}) {
    if (statusName(status) == name) return status;
  }
  return std::nullopt;
}

Date dateOf(TimePoint time) { return Date(dispatch::secondsSince1970(time)); }
TimePoint timePointOf(Date date) { return dispatch::timePointFromSeconds(date.timeIntervalSince1970()); }

// The file name a copy gets: its position and the original's extension, nothing the original's name
// could smuggle in.
std::string copyName(std::size_t index, const fs::path& source) {
  std::string extension;
  for (char c : source.extension().string()) {
    if (std::isalnum(static_cast<unsigned char>(c))) extension.push_back(c);
  }
  return std::to_string(index) + (extension.empty() ? "" : "." + extension);
}

}  // namespace

struct EmbeddedNotificationCenter::Core : std::enable_shared_from_this<Core> {
  using Completion = std::function<void(std::optional<Error>)>;
  using AuthorizationCompletion = std::function<void(bool, std::optional<Error>)>;

  struct Pending {
    NotificationRequest request;
    std::int64_t sequence;
    std::string encoded;
    std::optional<TimePoint> nextFire;
    std::string folder;
  };
  struct Delivered {
    Notification notification;
    std::int64_t sequence;
    std::string folder;
  };

  std::shared_ptr<dispatch::DispatchQueue> queue = dispatch::DispatchQueue::makeSerial("usernotifications");
  std::unique_ptr<NotificationStore> store;
  fs::path attachmentsDirectory;
  std::optional<AuthorizationStatus> configuredAuthorization;
  std::optional<NotificationSetting> configuredSetting;

  mutable std::mutex categoriesMutex;
  std::vector<NotificationCategory> categories;

  // Everything below is touched on the queue only.
  std::shared_ptr<NotificationPresenter> presenter;
  NotificationCenterDelegate* delegate = nullptr;
  bool stopped = false;
  std::unordered_map<std::string, Pending> pending;
  std::map<std::int64_t, std::string> pendingOrder;
  std::unordered_map<std::string, Delivered> delivered;
  std::map<std::int64_t, std::string> deliveredOrder;
  FireSchedule schedule;
  std::int64_t nextSequence = 1;
  std::unordered_map<std::string, int> folderUses;
  AuthorizationStatus status = AuthorizationStatus::notDetermined;
  bool promptShowing = false;
  std::vector<AuthorizationCompletion> waitingForAnswer;

  // Changes not stored yet, and what waits for them: all of it goes in the next flush, one transaction.
  std::vector<NotificationStore::Change> changes;
  std::vector<std::function<void()>> afterCommit;
  std::vector<std::function<void(const Error&)>> onFailure;
  std::vector<std::string> foldersToDelete;
  bool flushQueued = false;
  bool fireQueued = false;
  std::optional<TimePoint> armed;

  void async(std::function<void(Core&)> work) {
    queue->async([self = shared_from_this(), work = std::move(work)] { work(*self); });
  }

  // --- the store

  void load() {
    StoreContents contents = store->load();
    pending.clear();
    pendingOrder.clear();
    delivered.clear();
    deliveredOrder.clear();
    schedule.clear();
    folderUses.clear();
    for (auto& row : contents.pending) {
      nextSequence = std::max(nextSequence, row.sequence + 1);
      auto request = decodeRequest(row.request);
      if (!request) {
        foundation::Log::warning("notification store: skipped the unreadable pending request " + row.identifier);
        continue;
      }
      std::optional<TimePoint> next;
      if (row.nextFire) next = TimePoint(std::chrono::microseconds(*row.nextFire));
      if (next) schedule.set(row.identifier, row.sequence, *next);
      acquire(row.folder);
      pendingOrder[row.sequence] = row.identifier;
      pending.emplace(row.identifier, Pending{std::move(*request), row.sequence, std::move(row.request), next, row.folder});
    }
    for (auto& row : contents.delivered) {
      nextSequence = std::max(nextSequence, row.sequence + 1);
      auto request = decodeRequest(row.request);
      if (!request) {
        foundation::Log::warning("notification store: skipped the unreadable delivered notification " + row.identifier);
        continue;
      }
      acquire(row.folder);
      deliveredOrder[row.sequence] = row.identifier;
      delivered.emplace(row.identifier, Delivered{Notification(Date(row.deliveredAt), std::move(*request)), row.sequence,
                                                  row.folder});
    }
    status = AuthorizationStatus::notDetermined;
    if (auto stored = contents.settings.find(kAuthorizationKey); stored != contents.settings.end()) {
      status = statusNamed(stored->second).value_or(AuthorizationStatus::notDetermined);
    }
    if (configuredAuthorization) status = *configuredAuthorization;
  }

  void ensureFlush() {
    if (flushQueued) return;
    flushQueued = true;
    async([](Core& core) { core.flush(); });
  }

  void flush() {
    flushQueued = false;
    auto batch = std::move(changes);
    auto after = std::move(afterCommit);
    auto failures = std::move(onFailure);
    auto folders = std::move(foldersToDelete);
    changes.clear();
    afterCommit.clear();
    onFailure.clear();
    foldersToDelete.clear();
    try {
      store->apply(batch);
    } catch (const Error& error) {
      foundation::Log::error(error.description());
      // What is in memory went ahead of the store; the store is what counts.
      try {
        load();
      } catch (const Error& again) {
        foundation::Log::error(again.description());
      }
      for (auto& failure : failures) failure(error);
      rearm();
      return;
    }
    for (const auto& folder : folders) {
      std::error_code ignored;
      fs::remove_all(attachmentsDirectory / folder, ignored);
    }
    for (auto& work : after) work();
    rearm();
  }

  void acquire(const std::string& folder) {
    if (!folder.empty()) ++folderUses[folder];
  }

  void release(const std::string& folder) {
    if (folder.empty()) return;
    auto uses = folderUses.find(folder);
    if (uses == folderUses.end() || --uses->second > 0) return;
    folderUses.erase(uses);
    foldersToDelete.push_back(folder);
  }

  void removeOrphanFolders() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(attachmentsDirectory, error)) {
      if (!folderUses.count(entry.path().filename().string())) {
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
      }
    }
  }

  // The platform takes the attachment files over: each request's are copied into a folder of its own.
  NotificationRequest copyAttachments(const NotificationRequest& request, std::string& folder) {
    folder = "a" + std::to_string(nextSequence++);
    const fs::path directory = attachmentsDirectory / folder;
    std::error_code error;
    fs::remove_all(directory, error);
    fs::create_directories(directory, error);
    NotificationContent content = request.content();
    for (std::size_t i = 0; i < content.attachments.size() && !error; ++i) {
      auto& attachment = content.attachments[i];
      const auto source = filePath(attachment.url());
      if (!source) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        break;
      }
      const fs::path target = directory / copyName(i, *source);
      fs::copy_file(*source, target, fs::copy_options::overwrite_existing, error);
      attachment = attachment.withURL(foundation::URL::fileURLWithPath(target.string()));
    }
    if (error) {
      std::error_code ignored;
      fs::remove_all(directory, ignored);
      throw Error(Error::Code::attachmentMoveIntoDataStoreFailed,
                  "The attachment's file could not be copied into the notification store: " + error.message());
    }
    return NotificationRequest(request.identifier(), std::move(content), request.trigger());
  }

  // --- pending requests

  void add(NotificationRequest request, const Completion& completion) {
    const TimePoint now = Clock::shared().now();
    std::string folder;
    if (!request.content().attachments.empty()) {
      try {
        request = copyAttachments(request, folder);
      } catch (const Error& error) {
        if (completion) completion(error);
        return;
      }
    }
    dropPending(request.identifier());
    if (completion) {
      afterCommit.push_back([completion] { completion(std::nullopt); });
      onFailure.push_back([completion](const Error& error) { completion(error); });
    }
    const std::string identifier = request.identifier();
    std::string encoded = encodeRequest(request);
    acquire(folder);
    if (!request.trigger()) {
      deliver(request, encoded, folder, now);
    } else {
      const std::int64_t sequence = nextSequence++;
      const auto next = firstFireDate(*request.trigger(), now);
      if (next) schedule.set(identifier, sequence, *next);
      std::optional<std::int64_t> nextMicros;
      if (next) nextMicros = next->time_since_epoch().count();
      changes.push_back(NotificationStore::PutPending{{identifier, sequence, encoded, nextMicros, folder}});
      pendingOrder[sequence] = identifier;
      acquire(folder);
      pending.insert_or_assign(identifier, Pending{std::move(request), sequence, std::move(encoded), next, folder});
    }
    release(folder);
    ensureFlush();
  }

  void dropPending(const std::string& identifier) {
    auto found = pending.find(identifier);
    if (found == pending.end()) return;
    schedule.remove(identifier);
    pendingOrder.erase(found->second.sequence);
    release(found->second.folder);
    pending.erase(found);
    changes.push_back(NotificationStore::DeletePending{identifier});
  }

  static std::optional<TimePoint> firstFireDate(const NotificationTrigger& trigger, TimePoint now) {
    if (auto* interval = dynamic_cast<const TimeIntervalNotificationTrigger*>(&trigger)) {
      return now + dispatch::durationFromSeconds(interval->timeInterval());
    }
    if (auto* calendar = dynamic_cast<const CalendarNotificationTrigger*>(&trigger)) {
      if (auto date = calendar->nextTriggerDate(dateOf(now))) return timePointOf(*date);
    }
    return std::nullopt;
  }

  // The first time after `now` a repeating trigger that fired at `firedAt` fires again.
  static std::optional<TimePoint> nextFireDate(const NotificationTrigger& trigger, TimePoint firedAt, TimePoint now) {
    if (auto* interval = dynamic_cast<const TimeIntervalNotificationTrigger*>(&trigger)) {
      const auto step = dispatch::durationFromSeconds(interval->timeInterval());
      if (step.count() <= 0) return std::nullopt;
      const auto missed = now > firedAt ? (now - firedAt) / step : 0;
      return firedAt + (missed + 1) * step;
    }
    if (auto* calendar = dynamic_cast<const CalendarNotificationTrigger*>(&trigger)) {
      if (auto date = calendar->nextTriggerDate(dateOf(std::max(now, firedAt)))) return timePointOf(*date);
    }
    return std::nullopt;
  }

  // --- firing

  void rearm() {
    if (stopped) return;
    const auto earliest = schedule.earliest();
    if (!earliest) return;
    if (*earliest <= Clock::shared().now()) {
      queueFire();
      return;
    }
    if (armed && *armed <= *earliest) return;
    armed = *earliest;
    std::weak_ptr<Core> weak = weak_from_this();
    Clock::shared().schedule(*earliest, queue, [weak, at = *earliest] {
      if (auto core = weak.lock()) core->timerFired(at);
    });
  }

  void timerFired(TimePoint at) {
    if (armed == at) armed.reset();
    fireDue();
  }

  void queueFire() {
    if (fireQueued) return;
    fireQueued = true;
    async([](Core& core) {
      core.fireQueued = false;
      core.fireDue();
    });
  }

  void fireDue() {
    if (stopped) return;
    const TimePoint now = Clock::shared().now();
    for (const auto& identifier : schedule.takeDue(now)) fire(identifier, now);
    if (!changes.empty()) ensureFlush();
    rearm();
  }

  void fire(const std::string& identifier, TimePoint now) {
    auto found = pending.find(identifier);
    if (found == pending.end()) return;
    Pending& entry = found->second;
    const auto& trigger = entry.request.trigger();
    std::optional<TimePoint> next;
    if (trigger && trigger->repeats() && entry.nextFire) next = nextFireDate(*trigger, *entry.nextFire, now);
    if (next) {
      entry.nextFire = next;
      schedule.set(identifier, entry.sequence, *next);
      changes.push_back(NotificationStore::SetNextFire{identifier, next->time_since_epoch().count()});
      deliver(entry.request, entry.encoded, entry.folder, now);
      return;
    }
    Pending fired = std::move(entry);
    pending.erase(found);
    pendingOrder.erase(fired.sequence);
    changes.push_back(NotificationStore::DeletePending{identifier});
    deliver(fired.request, fired.encoded, fired.folder, now);
    release(fired.folder);
  }

  // Without the person's permission nothing is shown or kept.
  void deliver(const NotificationRequest& request, const std::string& encoded, const std::string& folder,
               TimePoint now) {
    if (!allowsNotifications(status)) return;
    const std::string& identifier = request.identifier();
    acquire(folder);
    dropDelivered(identifier, false);
    const std::int64_t sequence = nextSequence++;
    Notification notification(dateOf(now), request);
    changes.push_back(
        NotificationStore::PutDelivered{{identifier, sequence, dispatch::secondsSince1970(now), encoded, folder}});
    deliveredOrder[sequence] = identifier;
    delivered.insert_or_assign(identifier, Delivered{notification, sequence, folder});
    afterCommit.push_back([this, notification] { present(notification); });
    ensureFlush();
  }

  void dropDelivered(const std::string& identifier, bool store) {
    auto found = delivered.find(identifier);
    if (found == delivered.end()) return;
    deliveredOrder.erase(found->second.sequence);
    release(found->second.folder);
    delivered.erase(found);
    if (store) changes.push_back(NotificationStore::DeleteDelivered{identifier});
  }

  // --- presenting

  void present(const Notification& notification) {
    if (stopped) return;
    if (!delegate || ui::Application::shared().applicationState() != ui::ApplicationState::active) {
      show(notification, kPresentationBanner, true);
      return;
    }
    std::weak_ptr<Core> weak = weak_from_this();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    delegate->willPresent(notification, [weak, notification, answered](PresentationOptions options) {
      if (answered->exchange(true)) return;
      if (auto core = weak.lock()) {
        core->async([notification, options](Core& c) {
          c.show(notification, options, (options & kPresentationBadge) != 0);
        });
      }
    });
  }

  void show(const Notification& notification, PresentationOptions options, bool applyBadge) {
    if (stopped) return;
    if (options != 0 && presenter) {
      const auto category = categoryNamed(notification.request().content().categoryIdentifier);
      presenter->present(notification, options, category ? &*category : nullptr);
    }
    if (applyBadge && notification.request().content().badge) showBadge(*notification.request().content().badge);
  }

  void showBadge(std::int64_t count) {
    ui::Application::shared().setApplicationIconBadgeNumber(count);
    if (presenter && !stopped) presenter->showBadge(count);
  }

  // --- authorization

  NotificationSettings settings() const {
    NotificationSettings settings;
    settings.authorizationStatus = status;
    settings.notificationCenterSetting = configuredSetting.value_or(
        allowsNotifications(status) ? NotificationSetting::enabled : NotificationSetting::disabled);
    return settings;
  }

  void requestAuthorization(AuthorizationOptions options, AuthorizationCompletion completion) {
    if (status != AuthorizationStatus::notDetermined) {
      if (completion) completion(allowsNotifications(status), std::nullopt);
      return;
    }
    waitingForAnswer.push_back(std::move(completion));
    if (promptShowing) return;
    promptShowing = true;
    if (presenter && !stopped) presenter->presentAuthorizationPrompt(options);
  }

  std::optional<std::string> answer(AuthorizationAnswer answer) {
    if (!promptShowing) return "No notification permission prompt is showing.";
    promptShowing = false;
    auto waiting = std::move(waitingForAnswer);
    waitingForAnswer.clear();
    if (answer == AuthorizationAnswer::fail) {
      const Error error(Error::Code::authorizationFailed, "The notification permission request failed.");
      for (auto& completion : waiting) {
        if (completion) completion(false, error);
      }
      return std::nullopt;
    }
    const bool granted = answer == AuthorizationAnswer::allow;
    status = granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
    changes.push_back(NotificationStore::PutSetting{kAuthorizationKey, statusName(status)});
    for (auto& completion : waiting) {
      if (!completion) continue;
      afterCommit.push_back([completion, granted] { completion(granted, std::nullopt); });
      onFailure.push_back([completion](const Error& error) { completion(false, error); });
    }
    ensureFlush();
    return std::nullopt;
  }

  // --- responses

  std::optional<NotificationCategory> categoryNamed(const std::string& identifier) const {
    std::lock_guard lock(categoriesMutex);
    for (const auto& category : categories) {
      if (category.identifier == identifier) return category;
    }
    return std::nullopt;
  }

  std::optional<std::string> respond(const std::string& identifier, const std::string& action,
                                     const std::optional<std::string>& text) {
    if (stopped) return "The notification center has stopped.";
    auto found = delivered.find(identifier);
    if (found == delivered.end()) return "No delivered notification has the identifier \"" + identifier + "\".";
    const Notification notification = found->second.notification;
    const auto category = categoryNamed(notification.request().content().categoryIdentifier);
    std::shared_ptr<NotificationResponse> response;
    bool opensApplication = false;
    if (action == kNotificationDefaultActionIdentifier) {
      response = std::make_shared<NotificationResponse>(notification, action);
      opensApplication = true;
    } else if (action == kNotificationDismissActionIdentifier) {
      dropDelivered(identifier, true);
      ensureFlush();
      if (!category || !(category->options & kCategoryCustomDismissAction)) return std::nullopt;
      response = std::make_shared<NotificationResponse>(notification, action);
    } else {
      const NotificationAction* chosen = category ? category->action(action) : nullptr;
      if (!chosen) return "The notification's category has no action \"" + action + "\".";
      opensApplication = (chosen->options & kActionForeground) != 0;
      if (chosen->textInput) {
        response = std::make_shared<TextInputNotificationResponse>(notification, action, text.value_or(""));
      } else {
        response = std::make_shared<NotificationResponse>(notification, action);
      }
    }
    std::weak_ptr<Core> weak = weak_from_this();
    auto tell = [weak, response] {
      if (auto core = weak.lock()) core->async([response](Core& c) { c.tellDelegate(*response); });
    };
    if (opensApplication && ui::Application::shared().applicationState() != ui::ApplicationState::active) {
      dispatch::DispatchQueue::main().async([tell] {
        ui::Application::shared().transition(ui::ApplicationState::active);
        tell();
      });
    } else {
      tell();
    }
    return std::nullopt;
  }

  void tellDelegate(const NotificationResponse& response) {
    if (stopped || !delegate) return;
    delegate->didReceive(response, [] {});
  }
};

EmbeddedNotificationCenter::EmbeddedNotificationCenter(Configuration configuration)
    : core_(std::make_shared<Core>()) {
  const fs::path directory(configuration.directory);
  std::error_code error;
  fs::create_directories(directory / "Attachments", error);
  if (error) {
    throw Error(Error::Code::storeFailed, "Cannot create the notification store's folder " +
                                              (directory / "Attachments").string() + ": " + error.message());
  }
  core_->attachmentsDirectory = directory / "Attachments";
  core_->store = std::make_unique<NotificationStore>((directory / "notifications.sqlite").string());
  core_->presenter = std::move(configuration.presenter);
  core_->configuredAuthorization = configuration.authorization;
  core_->configuredSetting = configuration.notificationCenterSetting;
  core_->load();  // no task runs yet: the queue is ours alone
}

EmbeddedNotificationCenter::~EmbeddedNotificationCenter() { stop(); }

void EmbeddedNotificationCenter::start() {
  core_->queue->sync([core = core_] {
    core->removeOrphanFolders();
    core->fireDue();
    core->flush();
  });
}

void EmbeddedNotificationCenter::stop() {
  core_->queue->sync([core = core_] {
    if (core->stopped) return;
    core->stopped = true;
    core->delegate = nullptr;
    core->flush();
    core->presenter.reset();
  });
}

void EmbeddedNotificationCenter::getNotificationSettings(std::function<void(NotificationSettings)> completion) {
  core_->async([completion = std::move(completion)](Core& core) {
    if (completion) completion(core.settings());
  });
}

void EmbeddedNotificationCenter::requestAuthorization(
    AuthorizationOptions options, std::function<void(bool granted, std::optional<Error> error)> completion) {
  core_->async([options, completion = std::move(completion)](Core& core) mutable {
    core.requestAuthorization(options, std::move(completion));
  });
}

void EmbeddedNotificationCenter::add(NotificationRequest request,
                                     std::function<void(std::optional<Error> error)> completion) {
  core_->async([request = std::move(request), completion = std::move(completion)](Core& core) mutable {
    core.add(std::move(request), completion);
  });
}

void EmbeddedNotificationCenter::getPendingNotificationRequests(
    std::function<void(std::vector<NotificationRequest>)> completion) {
  core_->async([completion = std::move(completion)](Core& core) {
    std::vector<NotificationRequest> requests;
    requests.reserve(core.pendingOrder.size());
    for (const auto& [sequence, identifier] : core.pendingOrder) requests.push_back(core.pending.at(identifier).request);
    if (completion) completion(std::move(requests));
  });
}

void EmbeddedNotificationCenter::getDeliveredNotifications(std::function<void(std::vector<Notification>)> completion) {
  core_->async([completion = std::move(completion)](Core& core) {
    std::vector<Notification> notifications;
    notifications.reserve(core.deliveredOrder.size());
    for (const auto& [sequence, identifier] : core.deliveredOrder) {
      notifications.push_back(core.delivered.at(identifier).notification);
    }
    if (completion) completion(std::move(notifications));
  });
}

void EmbeddedNotificationCenter::removePendingNotificationRequests(std::vector<std::string> identifiers) {
  core_->async([identifiers = std::move(identifiers)](Core& core) {
    for (const auto& identifier : identifiers) core.dropPending(identifier);
    if (!core.changes.empty()) core.ensureFlush();
  });
}

void EmbeddedNotificationCenter::removeAllPendingNotificationRequests() {
  core_->async([](Core& core) {
    for (const auto& [identifier, entry] : core.pending) core.release(entry.folder);
    core.pending.clear();
    core.pendingOrder.clear();
    core.schedule.clear();
    core.changes.push_back(NotificationStore::DeleteAllPending{});
    core.ensureFlush();
  });
}

void EmbeddedNotificationCenter::removeDeliveredNotifications(std::vector<std::string> identifiers) {
  core_->async([identifiers = std::move(identifiers)](Core& core) {
    for (const auto& identifier : identifiers) core.dropDelivered(identifier, true);
    if (!core.changes.empty()) core.ensureFlush();
  });
}

void EmbeddedNotificationCenter::removeAllDeliveredNotifications() {
  core_->async([](Core& core) {
    for (const auto& [identifier, entry] : core.delivered) core.release(entry.folder);
    core.delivered.clear();
    core.deliveredOrder.clear();
    core.changes.push_back(NotificationStore::DeleteAllDelivered{});
    core.ensureFlush();
  });
}

void EmbeddedNotificationCenter::setNotificationCategories(std::vector<NotificationCategory> categories) {
  std::vector<NotificationCategory> unique;
  for (auto& category : categories) {
    auto same = std::find_if(unique.begin(), unique.end(),
                             [&](const NotificationCategory& c) { return c.identifier == category.identifier; });
    if (same != unique.end()) {
      *same = std::move(category);
    } else {
      unique.push_back(std::move(category));
    }
  }
  std::lock_guard lock(core_->categoriesMutex);
  core_->categories = std::move(unique);
}

void EmbeddedNotificationCenter::getNotificationCategories(
    std::function<void(std::vector<NotificationCategory>)> completion) {
  core_->async([completion = std::move(completion)](Core& core) {
    std::vector<NotificationCategory> categories;
    {
      std::lock_guard lock(core.categoriesMutex);
      categories = core.categories;
    }
    if (completion) completion(std::move(categories));
  });
}

void EmbeddedNotificationCenter::setBadgeCount(std::int64_t count,
                                               std::function<void(std::optional<Error> error)> completion) {
  core_->async([count, completion = std::move(completion)](Core& core) {
    core.showBadge(count);
    if (completion) completion(std::nullopt);
  });
}

void EmbeddedNotificationCenter::setDelegate(NotificationCenterDelegate* delegate) {
  core_->queue->sync([&] { core_->delegate = core_->stopped ? nullptr : delegate; });
}

NotificationCenterDelegate* EmbeddedNotificationCenter::delegate() const {
  NotificationCenterDelegate* current = nullptr;
  core_->queue->sync([&] { current = core_->delegate; });
  return current;
}

std::optional<std::string> EmbeddedNotificationCenter::answerAuthorizationPrompt(AuthorizationAnswer answer) {
  std::optional<std::string> failure;
  core_->queue->sync([&] { failure = core_->answer(answer); });
  return failure;
}

std::optional<std::string> EmbeddedNotificationCenter::respond(const std::string& identifier,
                                                               const std::string& actionIdentifier,
                                                               std::optional<std::string> userText) {
  std::optional<std::string> failure;
  core_->queue->sync([&] { failure = core_->respond(identifier, actionIdentifier, userText); });
  return failure;
}

}  // namespace tideway::platform::usernotifications::embedded
