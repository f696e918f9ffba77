#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/usernotifications/desktop/NotifyMessage.hpp"
#include "platform/usernotifications/embedded/NotificationPresenter.hpp"

namespace tideway::platform::dbus {
class Connection;
class SignalSubscription;
struct Signal;
}  // namespace tideway::platform::dbus

namespace tideway::platform::dispatch {
class DispatchQueue;
}

namespace tideway::platform::usernotifications::desktop {

// Shows what the embedded center delivers through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), and reports what the person does there
// (ActionInvoked, NotificationReplied, NotificationClosed) to the center's responder. It reads the
// service's capabilities once per start of the service and follows its name owner, as the service can
// restart. Each shown notification keeps its server id, so removing it closes it and showing it again
// replaces it. A desktop does not ask per application: notifications are authorized while a service is
// there (or can be started), denied otherwise. The badge goes out as com.canonical.Unity.LauncherEntry's
// Update. Called on the center's queue; its own work runs on a queue of its own.
class DesktopNotificationPresenter final : public embedded::NotificationPresenter,
                                           public std::enable_shared_from_this<DesktopNotificationPresenter> {
 public:
  struct Settings {
    ApplicationIdentity application;
    std::chrono::milliseconds callTimeout{5000};
    // Brings the application forward for a response that opens it, with the activation token the
    // service gave for it (empty when none). Runs on the presenter's queue.
    std::function<void(const std::string& activationToken)> bringForward;
    // Where the ids of shown notifications are written down for the store's other deliverer (the
    // store's folder / ShownRecord::kFileName); empty: nowhere.
    std::string shownRecord;
  };

  // Asks the bus whether a notification service is there (waits for the answer, within the time-out).
  static std::shared_ptr<DesktopNotificationPresenter> make(std::shared_ptr<dbus::Connection> bus, Settings settings);
  ~DesktopNotificationPresenter() override;
  DesktopNotificationPresenter(const DesktopNotificationPresenter&) = delete;
  DesktopNotificationPresenter& operator=(const DesktopNotificationPresenter&) = delete;

  // Where the person's responses go; held weakly.
  void setResponder(std::weak_ptr<embedded::NotificationResponder> responder);

  std::optional<AuthorizationStatus> authorization() const override;
  // A desktop has no per-application prompt; the center answers from authorization() instead.
  void presentAuthorizationPrompt(AuthorizationOptions) override {}
  void present(const Notification& notification, PresentationOptions options,
               const NotificationCategory* category) override;
  void withdraw(const std::vector<std::string>& identifiers) override;
  void showBadge(std::int64_t count) override;

  // This process delivers the store's notifications from now on: the ones the other deliverer showed
  // (and wrote down) are closed on removal and replaced on repeat from here. Their responses still go
  // to whoever showed them.
  void takeOverShown();

  // Waits until the presenter's work so far (calls sent, answers taken in) is done. For tests.
  void settle();

 private:
  struct Shown {
    std::string identifier;
    std::string inlineReplyAction;
    std::map<std::string, bool> actionOpensApplication;  // by action key; text input without a field opens it
    std::string activationToken;
    bool answered = false;
    bool adopted = false;  // shown by the other deliverer, who hears its responses
  };

  DesktopNotificationPresenter(std::shared_ptr<dbus::Connection> bus, Settings settings);
  void probeService();
  void watchService();
  void serviceOwnerChanged(bool hasOwner);
  void withCapabilities(std::function<void()> work);
  void readServiceOwner(Capabilities capabilities);
  void show(const Notification& notification, PresentationOptions options,
            std::optional<NotificationCategory> category);
  void shown(const std::string& identifier, std::uint32_t serverId, Shown entry);
  void close(std::uint32_t serverId);
  void onSignal(const dbus::Signal& signal);
  void actionInvoked(std::uint32_t serverId, const std::string& key);
  void replied(std::uint32_t serverId, const std::string& text);
  void closed(std::uint32_t serverId, std::uint32_t reason);
  void respond(const Shown& shown, const std::string& actionIdentifier, std::optional<std::string> text,
               bool opensApplication);
  void forget(std::uint32_t serverId);
  void adoptShown();
  void writeShown();

  std::shared_ptr<dbus::Connection> bus_;
  Settings settings_;
  std::shared_ptr<dispatch::DispatchQueue> queue_;
  std::atomic<bool> serviceThere_{false};
  std::atomic<bool> activatable_{false};
  std::weak_ptr<embedded::NotificationResponder> responder_;  // queue
  std::unique_ptr<dbus::SignalSubscription> ownerWatch_;
  std::unique_ptr<dbus::SignalSubscription> signals_;
  // The rest on the queue only.
  std::optional<Capabilities> capabilities_;
  std::string serviceOwner_;  // the service's unique name, read with its capabilities
  bool readingCapabilities_ = false;
  std::vector<std::function<void()>> waitingForCapabilities_;
  std::map<std::uint32_t, Shown> shown_;               // by server id
  std::map<std::string, std::uint32_t> serverIds_;     // by request identifier
  std::map<std::string, bool> showing_;                // Notify in flight, by identifier: withdrawn meanwhile
};

}  // namespace tideway::platform::usernotifications::desktop
