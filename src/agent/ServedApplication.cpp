/*
 * Delivers one application's notifications for as long as it can hold the delivery lock on that
 * application's store. start() watches the store folder, and changes to the lock's files lead to
 * takeOver(), which builds a scheduler, or handOver(), which stops it and frees the lock. What the
 * scheduler delivers goes to the desktop presenter and is remembered in shown_, where respond()
 * later finds it. Responses go into the store's inbox before the application is launched. This
 * state belongs to the serial queue, except for the activation token, which has its own mutex.
 */
#include "agent/ServedApplication.hpp"

#include "agent/ApplicationLauncher.hpp"
#include "platform/dbus/Connection.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/usernotifications/desktop/DesktopNotificationPresenter.hpp"
#include "platform/usernotifications/desktop/ShownRecord.hpp"
#include "platform/usernotifications/embedded/CategoryCoding.hpp"
#include "platform/usernotifications/embedded/FolderWatch.hpp"
#include "platform/usernotifications/embedded/NotificationScheduler.hpp"
#include "platform/usernotifications/embedded/ResponseInbox.hpp"

namespace tideway::agent {

namespace un = platform::usernotifications;
namespace foundation = platform::foundation;
using un::embedded::DeliveryLock;
using un::embedded::NotificationScheduler;

namespace {
// The application is closed: nobody in front chooses how to present.
constexpr un::PresentationOptions kClosedApplication =
    un::kPresentationBanner | un::kPresentationList | un::kPresentationSound | un::kPresentationBadge;
}  // namespace

std::shared_ptr<ServedApplication> ServedApplication::make(ServedApplicationInfo info,
                                                           std::shared_ptr<platform::dbus::Connection> bus,
                                                           std::shared_ptr<ApplicationLauncher> launcher, Report report) {
  // The object must be owned by a shared pointer before the presenter is set up, since the
  // callback below needs a weak pointer to it.
  auto served = std::shared_ptr<ServedApplication>(
      new ServedApplication(std::move(info), std::move(bus), std::move(launcher), std::move(report)));
  un::desktop::DesktopNotificationPresenter::Settings settings;
  settings.application = {served->info_.name, served->info_.appId, served->info_.appId};
  settings.shownRecord = served->storeFolder_ + "/" + un::desktop::ShownRecord::kFileName;
  // A click that opens the application gives the token its start takes along.
  settings.bringForward = [weak = std::weak_ptr(served)](const std::string& token) {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->tokenMutex_);
      self->activationToken_ = token;
    }
  };
  served->presenter_ = un::desktop::DesktopNotificationPresenter::make(served->bus_, std::move(settings));
  served->presenter_->setResponder(served);
  return served;
}

// Members are initialized in the order the class declares them: info_ has to come before
// storeFolder_ and queue_, and storeFolder_ before lock_. A container of /c gives the store folder
// /c/Library/UserNotifications.
ServedApplication::ServedApplication(ServedApplicationInfo info, std::shared_ptr<platform::dbus::Connection> bus,
                                     std::shared_ptr<ApplicationLauncher> launcher, Report report)
    : info_(std::move(info)),
      storeFolder_(info_.containerPath + "/Library/UserNotifications"),
      bus_(std::move(bus)),
      launcher_(std::move(launcher)),
      report_(std::move(report)),
      queue_(platform::dispatch::DispatchQueue::makeSerial("agent " + info_.appId)),
      lock_(storeFolder_) {}

ServedApplication::~ServedApplication() { stop(); }

void ServedApplication::start() {
  queue_->sync([&] {
    std::error_code ignored;
    std::filesystem::create_directories(storeFolder_, ignored);
    watch_ = un::embedded::FolderWatch::make(storeFolder_, queue_, [weak = weak_from_this()](const std::string& name) {
      if (auto self = weak.lock()) self->folderChanged(name);
    });
    if (!watch_) foundation::Log::warning("agent: cannot watch " + storeFolder_ + "; " + info_.appId + " is not served");
    // Without a watch the agent would not hear the application ask for its store, so the lock is
    // left alone. Watching first also means that a change to the lock during takeOver() is not
    // missed.
    if (watch_) takeOver();
  });
}

void ServedApplication::stop() {
  queue_->sync([&] {
    // The destructor calls stop() again after an explicit one; the second call ends here.
    if (stopped_) return;
    stopped_ = true;
    // The watch goes first, so that releasing the lock in handOver() does not come back as a
    // folder change.
    watch_.reset();
    handOver();
  });
}

// The lock's own files say when the application asks for the store and when it let go of it.
void ServedApplication::folderChanged(const std::string& name) {
  if (stopped_) return;
  // Other files of the store, such as the shown record, change in this folder too and say nothing
  // about the lock.
  if (name != DeliveryLock::kLockFile && name != DeliveryLock::kWantedFile) return;
  // Returning matters: after handOver() the lock is no longer held, and the next line would try to
  // take it straight back.
  if (lock_.held() && lock_.wanted()) return handOver();
  if (!lock_.held()) takeOver();
}

void ServedApplication::takeOver() {
  // Somebody else holds the store; the next change to the lock's files tries again.
  if (!lock_.tryTake()) return;
  NotificationScheduler::Hooks hooks;
  hooks.mayDeliver = [presenter = presenter_] {
    // An authorization that is not known counts as denied.
    return un::allowsNotifications(presenter->authorization().value_or(un::AuthorizationStatus::denied));
  };
  hooks.delivered = [this](const un::Notification& notification) { delivered(notification); };
  hooks.settingsRead = [this](const NotificationScheduler::Settings& settings) {
    auto stored = settings.find(un::embedded::kCategoriesSetting);
    if (stored == settings.end()) return;
    // When the setting is missing or cannot be decoded, the categories read earlier stay in use.
    if (auto categories = un::embedded::decodeCategories(stored->second)) categories_ = std::move(*categories);
  };
  try {
    scheduler_ = std::make_shared<NotificationScheduler>(storeFolder_, queue_, std::move(hooks));
  } catch (const un::UserNotificationsError& error) {
    foundation::Log::error("agent: " + info_.appId + ": " + error.description());
    // Otherwise the lock would stay held with no scheduler behind it, keeping the application out
    // of its store.
    lock_.release();
    return;
  }
  presenter_->takeOverShown();
  // Reported before the scheduler starts, so the report comes ahead of whatever that start
  // delivers.
  report_(info_, "delivering");
  scheduler_->start();
}

// What was delivered is stored before the application reads the store.
void ServedApplication::handOver() {
  // Also keeps "handedOver" from being reported when the store was not held.
  if (!lock_.held()) return;
  if (scheduler_) scheduler_->stop();
  scheduler_.reset();
  lock_.release();
  report_(info_, "handedOver");
}

void ServedApplication::delivered(const un::Notification& notification) {
  // A repeat that fires again under the same identifier replaces the earlier entry, so a response
  // carries the latest one.
  shown_.insert_or_assign(notification.request().identifier(), notification);
  const auto& content = notification.request().content();
  presenter_->present(notification, kClosedApplication, category(content.categoryIdentifier));
  // A badge of 0 is still passed on; only an absent one is skipped.
  if (content.badge) presenter_->showBadge(*content.badge);
}

// The pointer leads into categories_ and is good only until the settings are read again, so use it
// on the queue and do not keep it.
const un::NotificationCategory* ServedApplication::category(const std::string& identifier) const {
  for (const auto& candidate : categories_) {
    if (candidate.identifier == identifier) return &candidate;
  }
  return nullptr;
}

std::optional<std::string> ServedApplication::answerAuthorizationPrompt(AuthorizationAnswer) {
  return "The delivery agent shows no permission prompt.";
}

// Blocks the caller until the queue has handled the response. Nothing returned means it was
// accepted, a text says why it was refused.
std::optional<std::string> ServedApplication::respond(const std::string& identifier, const std::string& actionIdentifier,
                                                      std::optional<std::string> userText) {
  std::optional<std::string> refused;
  queue_->sync([&] { refused = respondOnQueue(identifier, actionIdentifier, userText); });
  return refused;
}

// As the application's center answers a response, but for an application that is not there: the
// response waits in the store, and the application starts to take it.
std::optional<std::string> ServedApplication::respondOnQueue(const std::string& identifier, const std::string& action,
                                                             const std::optional<std::string>& text) {
  const auto found = shown_.find(identifier);
  if (found == shown_.end()) return "The agent showed no notification \"" + identifier + "\".";
  // A copy, because a dismissal erases the entry below while the inbox still needs the
  // notification.
  const un::Notification notification = found->second;
  const auto* chosenCategory = category(notification.request().content().categoryIdentifier);
  std::optional<std::string> userText;
  if (action == un::kNotificationDismissActionIdentifier) {
    shown_.erase(found);
    // After a handover there is no scheduler, yet notifications shown before it can still be
    // answered.
    if (scheduler_) scheduler_->removeDelivered({identifier});
    // Only a category that asks for it hears of a dismissal.
    if (!chosenCategory || !(chosenCategory->options & un::kCategoryCustomDismissAction)) return std::nullopt;
  } else if (action != un::kNotificationDefaultActionIdentifier) {
    const auto* chosen = chosenCategory ? chosenCategory->action(action) : nullptr;
    if (!chosen) return "The notification's category has no action \"" + action + "\".";
    // Text is kept only for an action that takes input, where missing text becomes an empty
    // string; for other actions it is dropped.
    if (chosen->textInput) userText = text.value_or("");
  }
  try {
    // Stored before the launch, so the response is there when the application starts. If storing
    // fails, nothing is launched.
    un::embedded::ResponseInbox(storeFolder_).put(notification, action, userText);
  } catch (const un::UserNotificationsError& error) {
    return error.description();
  }
  if (action == un::kNotificationDismissActionIdentifier) return std::nullopt;
  std::string token;
  {
    std::lock_guard lock(tokenMutex_);
    // Taking the token empties it, so a later response cannot reuse it. The lock ends with this
    // block and is not held during the launch.
    token = std::exchange(activationToken_, {});
  }
  // A failed launch is not reported to the caller; the response has already been put in the store.
  launcher_->launch(info_.appId, token);
  return std::nullopt;
}

}  // namespace tideway::agent
