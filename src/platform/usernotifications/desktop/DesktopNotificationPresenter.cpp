/*
 * Shows notifications through the desktop's notification service and turns its signals into
 * responses. Work is passed to one serial queue, where the bus replies and signals also arrive, so
 * the maps need no lock. A notification goes from present to show once the service's capabilities
 * and unique name are known, and the id in the reply is then entered in shown_ and serverIds_.
 * Signals are looked up by that id. Both maps change together, and the identifiers are also
 * written to a record that a later process can take over.
 */
#include "platform/usernotifications/desktop/DesktopNotificationPresenter.hpp"

#include <future>
#include <utility>

#include "platform/dbus/Connection.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/ui/Application.hpp"
#include "platform/usernotifications/desktop/LauncherEntry.hpp"
#include "platform/usernotifications/desktop/ShownRecord.hpp"

namespace tideway::platform::usernotifications::desktop {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Compared with the second argument of NotificationClosed; other reasons are not the person's
// doing and produce no response.
constexpr std::uint32_t kDismissedByThePerson = 2;

// While the application is not in front nobody chose how to present: the service shows everything.
constexpr PresentationOptions kEverything = kPresentationBanner | kPresentationList | kPresentationSound;

}  // namespace

std::shared_ptr<DesktopNotificationPresenter> DesktopNotificationPresenter::make(std::shared_ptr<dbus::Connection> bus,
                                                                                 Settings settings) {
  // The watches need weak_from_this, which works only once a shared_ptr owns the object, so they
  // are started here and not in the constructor.
  auto presenter = std::shared_ptr<DesktopNotificationPresenter>(
      new DesktopNotificationPresenter(std::move(bus), std::move(settings)));
  presenter->probeService();
  presenter->watchService();
  return presenter;
}

DesktopNotificationPresenter::DesktopNotificationPresenter(std::shared_ptr<dbus::Connection> bus, Settings settings)
    : bus_(std::move(bus)), settings_(std::move(settings)),
      queue_(dispatch::DispatchQueue::makeSerial("desktop-notifications")) {}

DesktopNotificationPresenter::~DesktopNotificationPresenter() {
  // Dropped on the queue that runs their handlers, so neither goes away in the middle of one.
  queue_->sync([this] {
    signals_.reset();
    ownerWatch_.reset();
  });
}

void DesktopNotificationPresenter::setResponder(std::weak_ptr<embedded::NotificationResponder> responder) {
  queue_->sync([&] { responder_ = std::move(responder); });
}

// A service that is not running but that the bus starts on demand counts as there.
void DesktopNotificationPresenter::probeService() {
  // Both calls are sent before either is waited for, so they overlap. The callbacks hold
  // references to these locals and to this; the waits at the end keep them valid. The replies
  // arrive on queue_, so this must not run there, or it would wait for itself.
  std::promise<void> owner;
  std::promise<void> activatable;
  bus_->call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
              g_variant_new("(s)", kService)},
             settings_.callTimeout, queue_, [this, &owner](dbus::Reply reply) {
               serviceThere_ = reply.ok() && reply.body.child(0).boolean().value_or(false);
               owner.set_value();
             });
  bus_->call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames", nullptr},
             settings_.callTimeout, queue_, [this, &activatable](dbus::Reply reply) {
               for (const auto& name : reply.body.child(0).strings().value_or(std::vector<std::string>{})) {
                 if (name == kService) activatable_ = true;
               }
               activatable.set_value();
             });
  owner.get_future().wait();
  activatable.get_future().wait();
}

void DesktopNotificationPresenter::watchService() {
  // The handlers hold only a weak pointer. A strong one would make a cycle, with the presenter
  // owning a subscription that owns the presenter.
  std::weak_ptr<DesktopNotificationPresenter> weak = weak_from_this();
  queue_->sync([&] {
    ownerWatch_ = bus_->watchName(kService, queue_, [weak](bool hasOwner) {
      if (auto self = weak.lock()) self->serviceOwnerChanged(hasOwner);
    });
    signals_ = bus_->subscribe({kService, kInterface, "", kPath}, queue_, [weak](const dbus::Signal& signal) {
      if (auto self = weak.lock()) self->onSignal(signal);
    });
  });
}

// A service that (re)starts is asked what it can do again; what an earlier one showed is gone with it.
void DesktopNotificationPresenter::serviceOwnerChanged(bool hasOwner) {
  serviceThere_ = hasOwner;
  // The new service may differ from the old one, so nothing is shown again until its answer is in.
  capabilities_.reset();
  if (!hasOwner) {
    shown_.clear();
    serverIds_.clear();
    serviceOwner_.clear();
    // With the owner cleared, this saves an empty record that adoptShown refuses.
    writeShown();
    return;
  }
  // The empty work item only starts the reading, so that the first notification need not wait for
  // it.
  withCapabilities([] {});
}

std::optional<AuthorizationStatus> DesktopNotificationPresenter::authorization() const {
  // There is no question to ask the person here, so the answer is never notDetermined.
  return serviceThere_ || activatable_ ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
}

// Runs the work at once when the capabilities are known; otherwise it waits in order. However many
// items wait, only one read is under way: three calls in a row send one GetCapabilities, and its
// answer releases all three.
void DesktopNotificationPresenter::withCapabilities(std::function<void()> work) {
  if (capabilities_) return work();
  waitingForCapabilities_.push_back(std::move(work));
  if (readingCapabilities_) return;
  readingCapabilities_ = true;
  dbus::MethodCall call{kService, kPath, kInterface, "GetCapabilities", nullptr};
  call.autoStart = true;
  bus_->call(std::move(call), settings_.callTimeout, queue_, [weak = weak_from_this()](dbus::Reply reply) {
    auto self = weak.lock();
    if (!self) return;
    if (!reply.ok()) {
      self->readingCapabilities_ = false;
      // The waiting work is dropped, not retried. With the flag cleared, the next call asks the
      // service again.
      auto waiting = std::exchange(self->waitingForCapabilities_, {});
      foundation::Log::warning("desktop notifications: the notification service does not answer (" +
                               reply.error->message + "); " + std::to_string(waiting.size()) +
                               " notification(s) not shown");
      return;
    }
    Capabilities capabilities;
    for (const auto& name : reply.body.child(0).strings().value_or(std::vector<std::string>{})) {
      capabilities.insert(name);
    }
    // The reading flag stays set through this second call, so work that arrives between the two
    // replies still waits.
    self->readServiceOwner(std::move(capabilities));
  });
}

// The ids the service gives count for this start of it only: its unique name says which one it is.
void DesktopNotificationPresenter::readServiceOwner(Capabilities capabilities) {
  bus_->call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
              g_variant_new("(s)", kService)},
             settings_.callTimeout, queue_,
             [weak = weak_from_this(), capabilities = std::move(capabilities)](dbus::Reply reply) mutable {
               auto self = weak.lock();
               if (!self) return;
               self->readingCapabilities_ = false;
               self->serviceOwner_ = reply.ok() ? reply.body.child(0).string().value_or("") : "";
               // Set before the loop, because show reads the capabilities without checking that
               // they are there.
               self->capabilities_ = std::move(capabilities);
               for (auto& work : std::exchange(self->waitingForCapabilities_, {})) work();
             });
}

void DesktopNotificationPresenter::present(const Notification& notification, PresentationOptions options,
                                           const NotificationCategory* category) {
  if (ui::Application::shared().applicationState() != ui::ApplicationState::active) options = kEverything;
  // Sound alone shows nothing: without a banner or a list entry there is no message to send.
  if (!(options & (kPresentationBanner | kPresentationList))) return;
  std::optional<NotificationCategory> actions;
  // Copied because the caller's pointer may no longer be valid when the queued block runs.
  if (category) actions = *category;
  queue_->async([weak = weak_from_this(), notification, options, actions = std::move(actions)] {
    auto self = weak.lock();
    if (!self) return;
    // Marks the identifier as on its way, not withdrawn. If withdraw comes before the service has
    // answered, it sets this to true, and shown then closes the notification instead of recording
    // it.
    self->showing_[notification.request().identifier()] = false;
    self->withCapabilities([weak, notification, options, actions] {
      if (auto presenter = weak.lock()) presenter->show(notification, options, actions);
    });
  });
}

void DesktopNotificationPresenter::show(const Notification& notification, PresentationOptions options,
                                        std::optional<NotificationCategory> category) {
  const std::string& identifier = notification.request().identifier();
  // Zero asks for a new notification; the id of an earlier one with the same identifier makes the
  // service replace that one in place.
  std::uint32_t replaces = 0;
  if (auto earlier = serverIds_.find(identifier); earlier != serverIds_.end()) replaces = earlier->second;
  auto message = makeNotifyMessage(notification, options, category ? &*category : nullptr, *capabilities_,
                                   settings_.application, replaces);
  Shown entry{identifier, message.inlineReplyAction, {}, {}, false};
  if (category) {
    for (const auto& action : category->actions) {
      // The message has at most one inline reply field. A text-input action without it has nowhere
      // to type, so it opens the application, as a foreground action does; the action that owns
      // the field opens it only if marked foreground.
      const bool field = action.identifier == message.inlineReplyAction;
      entry.actionOpensApplication[action.identifier] =
          (action.options & kActionForeground) != 0 || (action.textInput && !field);
    }
  }
  dbus::MethodCall call{kService, kPath, kInterface, "Notify", message.arguments};
  call.autoStart = true;
  bus_->call(std::move(call), settings_.callTimeout, queue_,
             [weak = weak_from_this(), identifier, replaces, entry = std::move(entry)](dbus::Reply reply) mutable {
               auto self = weak.lock();
               if (!self) return;
               if (!reply.ok()) {
                 foundation::Log::warning("desktop notifications: " + identifier + " not shown: " + reply.error->message);
                 self->showing_.erase(identifier);
                 return;
               }
               const auto serverId = static_cast<std::uint32_t>(reply.body.child(0).integer().value_or(0));
               // The service may answer with a new id even though a replacement was asked for. If
               // 7 was to be replaced and 9 comes back, the entry for 7 goes; if 7 comes back, its
               // entry is simply overwritten.
               if (replaces != 0 && replaces != serverId) self->forget(replaces);  // written with the new one
               self->shown(identifier, serverId, std::move(entry));
             });
}

void DesktopNotificationPresenter::shown(const std::string& identifier, std::uint32_t serverId, Shown entry) {
  const auto inFlight = showing_.find(identifier);
  // Example: "a" is sent, withdrawn, and then answered with id 7. The mark is true, so 7 is closed
  // and never enters the maps.
  const bool withdrawn = inFlight != showing_.end() && inFlight->second;
  if (inFlight != showing_.end()) showing_.erase(inFlight);
  if (withdrawn) return close(serverId);
  shown_[serverId] = std::move(entry);
  serverIds_[identifier] = serverId;
  writeShown();
}

void DesktopNotificationPresenter::withdraw(const std::vector<std::string>& identifiers) {
  queue_->async([weak = weak_from_this(), identifiers] {
    auto self = weak.lock();
    if (!self) return;
    for (const auto& identifier : identifiers) {
      // Both steps are needed: an update may be on its way while the earlier version is still on
      // screen. The first marks the update, the second removes what is already shown.
      if (auto inFlight = self->showing_.find(identifier); inFlight != self->showing_.end()) inFlight->second = true;
      auto found = self->serverIds_.find(identifier);
      if (found == self->serverIds_.end()) continue;
      const std::uint32_t serverId = found->second;
      // Forgotten before closing, so the NotificationClosed signal that follows finds no entry and
      // is not taken for a dismissal.
      self->forget(serverId);
      self->close(serverId);
    }
    self->writeShown();
  });
}

void DesktopNotificationPresenter::close(std::uint32_t serverId) {
  bus_->call({kService, kPath, kInterface, "CloseNotification", g_variant_new("(u)", serverId)}, settings_.callTimeout,
             queue_, [](dbus::Reply) {});
}

// Removes an id from both maps. The identifier is removed only while it still points to this id,
// so dropping an old id cannot lose a newer one. Saving is left to the caller, which lets withdraw
// write once for a whole list.
void DesktopNotificationPresenter::forget(std::uint32_t serverId) {
  auto found = shown_.find(serverId);
  if (found == shown_.end()) return;
  auto identifier = serverIds_.find(found->second.identifier);
  if (identifier != serverIds_.end() && identifier->second == serverId) serverIds_.erase(identifier);
  shown_.erase(found);
}

void DesktopNotificationPresenter::takeOverShown() {
  queue_->async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    // The owner's name, which adoptShown compares, is read together with the capabilities, so the
    // takeover has to wait for them.
    self->withCapabilities([weak] {
      if (auto presenter = weak.lock()) presenter->adoptShown();
    });
  });
}

void DesktopNotificationPresenter::adoptShown() {
  if (settings_.shownRecord.empty()) return;
  const auto record = ShownRecord::load(settings_.shownRecord);
  // Ids restart with the service. A record made under ":1.52" is ignored when the owner is now
  // ":1.80", since the same number could belong to another notification.
  if (record.service.empty() || record.service != serviceOwner_) return;
  for (const auto& [identifier, serverId] : record.serverIds) {
    // What this process has already shown is newer than the record and takes precedence.
    if (serverIds_.count(identifier) || shown_.count(serverId)) continue;
    Shown entry;
    entry.identifier = identifier;
    // Adopted entries can be replaced, withdrawn or closed, but onSignal passes on no response for
    // them.
    entry.adopted = true;
    shown_[serverId] = std::move(entry);
    serverIds_[identifier] = serverId;
  }
}

void DesktopNotificationPresenter::writeShown() {
  if (settings_.shownRecord.empty()) return;
  // The owner is saved beside the ids because they mean nothing without it.
  ShownRecord record{serviceOwner_, serverIds_};
  if (!record.save(settings_.shownRecord)) {
    foundation::Log::warning("desktop notifications: cannot write " + settings_.shownRecord);
  }
}

void DesktopNotificationPresenter::showBadge(std::int64_t count) {
  emitLauncherEntryUpdate(*bus_, settings_.application.desktopEntry, count);
}

// --- the person's side

void DesktopNotificationPresenter::onSignal(const dbus::Signal& signal) {
  const auto serverId = static_cast<std::uint32_t>(signal.parameters.child(0).integer().value_or(0));
  const auto found = shown_.find(serverId);
  // Another application's, one this presenter no longer shows, or one whose responses go elsewhere.
  if (found == shown_.end()) return;
  // Only the closing matters for an adopted entry: it keeps the maps and the record up to date.
  if (found->second.adopted) {
    if (signal.member == "NotificationClosed") {
      forget(serverId);
      writeShown();
    }
    return;
  }
  const auto text = signal.parameters.child(1).string();
  if (signal.member == "ActivationToken" && text) {
    // Kept in the entry until a response opens the application and hands the token to
    // bringForward. The handlers below index shown_ directly, which is sound because the entry was
    // found above; otherwise indexing would insert a blank one.
    shown_[serverId].activationToken = *text;
  } else if (signal.member == "ActionInvoked" && text) {
    actionInvoked(serverId, *text);
  } else if (signal.member == "NotificationReplied" && text) {
    replied(serverId, *text);
  } else if (signal.member == "NotificationClosed") {
    // The second argument is a number here, so this branch does not ask for text.
    closed(serverId, static_cast<std::uint32_t>(signal.parameters.child(1).integer().value_or(0)));
  }
}

void DesktopNotificationPresenter::actionInvoked(std::uint32_t serverId, const std::string& key) {
  Shown& entry = shown_[serverId];
  // Set even when the key turns out to be unknown, so the close that usually follows is not
  // reported as a dismissal as well.
  entry.answered = true;
  if (key == kDefaultActionKey) return respond(entry, kNotificationDefaultActionIdentifier, std::nullopt, true);
  const auto action = entry.actionOpensApplication.find(key);
  if (action == entry.actionOpensApplication.end()) return;
  respond(entry, key, std::nullopt, action->second);
}

void DesktopNotificationPresenter::replied(std::uint32_t serverId, const std::string& text) {
  Shown& entry = shown_[serverId];
  entry.answered = true;
  if (entry.inlineReplyAction.empty()) return;
  respond(entry, entry.inlineReplyAction, text, false);
}

// Only the person's dismissal is a response; a notification closed after an action was the action's.
void DesktopNotificationPresenter::closed(std::uint32_t serverId, std::uint32_t reason) {
  // A copy, because forget erases the entry that the response below still needs.
  const Shown entry = shown_[serverId];
  forget(serverId);
  writeShown();
  // Reason 2 on an untouched notification sends the dismiss action; reason 2 after a button press
  // sends nothing more.
  if (reason == kDismissedByThePerson && !entry.answered) {
    respond(entry, kNotificationDismissActionIdentifier, std::nullopt, false);
  }
}

void DesktopNotificationPresenter::respond(const Shown& shown, const std::string& actionIdentifier,
                                           std::optional<std::string> text, bool opensApplication) {
  // Done before the responder is looked up, so the application comes forward even when there is no
  // responder left to take the answer.
  if (opensApplication && settings_.bringForward) settings_.bringForward(shown.activationToken);
  auto responder = responder_.lock();
  if (!responder) return;
  // A text-input action answered without a field carries an empty text (the center fills it in).
  if (auto refused = responder->respond(shown.identifier, actionIdentifier, std::move(text))) {
    foundation::Log::info("desktop notifications: response to " + shown.identifier + " not taken: " + *refused);
  }
}

void DesktopNotificationPresenter::settle() {
  // The queue is serial, so this returns once the blocks queued earlier have run. Bus replies that
  // have not arrived yet are not waited for.
  queue_->sync([] {});
}

}  // namespace tideway::platform::usernotifications::desktop
