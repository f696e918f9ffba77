/*
 * Sets up the process's notification center from the configuration and makes it the current one.
 * `install` turns the settings into a center configuration, takes the delivery lock for the
 * store's directory, makes the presenter, builds the center around it and connects the responder
 * and the delegate before starting it. A setting that cannot be honoured ends the installation
 * with a BackendError. The simulation commands and the queued hand-over of responses hold the
 * center weakly, so they do not keep it alive once the backend is destroyed.
 */
#include "runtime/NotificationsBackend.hpp"

#include "platform/dbus/Connection.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/SandboxDirectories.hpp"
#include "platform/usernotifications/desktop/ApplicationActivation.hpp"
#include "platform/usernotifications/desktop/DesktopNotificationPresenter.hpp"
#include "platform/usernotifications/desktop/ShownRecord.hpp"
#include "platform/usernotifications/embedded/DeliveryLock.hpp"
#include "platform/usernotifications/embedded/EmbeddedNotificationCenter.hpp"
#include "host/HostLog.hpp"
#include "runtime/Backends.hpp"
#include "runtime/RuntimeBridge.hpp"
#include "runtime/SimulatedNotificationPresenter.hpp"
#include "runtime/SimulationControl.hpp"

namespace tideway::runtime {

namespace un = platform::usernotifications;
using json::JsonArray;
using json::JsonObject;
using un::embedded::EmbeddedNotificationCenter;

namespace {

// The match is exact: "denied" gives a status, "Denied" gives nullopt, which `centerConfiguration`
// turns into a refusal instead of falling back to a default.
std::optional<un::AuthorizationStatus> authorizationNamed(const std::string& name) {
  if (name == "notDetermined") return un::AuthorizationStatus::notDetermined;
  if (name == "denied") return un::AuthorizationStatus::denied;
  if (name == "authorized") return un::AuthorizationStatus::authorized;
  if (name == "provisional") return un::AuthorizationStatus::provisional;
  if (name == "ephemeral") return un::AuthorizationStatus::ephemeral;
  return std::nullopt;
}

std::optional<un::NotificationSetting> settingNamed(const std::string& name) {
  if (name == "notSupported") return un::NotificationSetting::notSupported;
  if (name == "disabled") return un::NotificationSetting::disabled;
  if (name == "enabled") return un::NotificationSetting::enabled;
  return std::nullopt;
}

// Does not return, so code after a call may rely on the refused condition being false, as
// `makePresenter` does when it goes on to use `sessionBus_`.
[[noreturn]] void refuse(const std::string& why) { throw BackendError("notifications: " + why); }

}  // namespace

NotificationsBackend::NotificationsBackend() = default;

NotificationsBackend::~NotificationsBackend() {
  // An `install` that threw early leaves no center. The members then go in reverse order of
  // declaration, which releases the lock last here too.
  if (!center_) return;
  // Another center may have become current since `install`; only this one's registration is
  // withdrawn.
  if (un::UserNotificationCenter::current() == center_) un::UserNotificationCenter::setCurrent(nullptr);
  center_->stop();
  center_.reset();
  // Released after the center is stopped and let go, because the lock stands for delivering from
  // the store that the center works on.
  deliveryLock_.reset();
}

void NotificationsBackend::install(const HostEnvironment& environment) {
  const JsonObject& settings = environment.config.notifications;
  const std::string backend = settings.getString("backend").value_or("embedded");
  if (backend != "embedded") refuse("unknown notifications backend \"" + backend + "\" (this build has \"embedded\")");

  auto configuration = centerConfiguration(settings);
  // The lock comes before the center is built on the same directory. The directory is also read
  // here and for the presenter because the configuration is moved into the center below.
  takeDeliveryLock(configuration.directory);
  configuration.presenter = makePresenter(environment, configuration.directory);
  try {
    center_ = std::make_shared<EmbeddedNotificationCenter>(std::move(configuration));
  } catch (const un::UserNotificationsError& error) {
    // Callers of `install` expect BackendError, so the center's own error type is translated here.
    refuse(error.description());
  }
  // Set only for the "desktop" presenter. The center needs its presenter at construction, so the
  // way back from presenter to center can be connected only now, and before the presenter takes
  // over what is already shown.
  if (desktopPresenter_) {
    desktopPresenter_->setResponder(center_);
    desktopPresenter_->takeOverShown();
  }
  // The delegate, the current center and the simulation commands are in place before `start`, so
  // notifications that fell due earlier already find the router.
  center_->setDelegate(&environment.bridge.notificationRouter());
  un::UserNotificationCenter::setCurrent(center_);
  registerSimulation(environment.simulation);
  center_->start();
  // Responses the agent kept go to the plugin once it is loaded, which the launch does next.
  platform::dispatch::DispatchQueue::main().async(
      [center = std::weak_ptr(center_), agentMayAddMore = deliveryLock_->tookFromAgent()] {
        // The block may run after the backend is gone, hence the weak pointer. The agent flag was
        // copied when the block was made, so the block never touches the lock.
        if (auto running = center.lock()) running->handOverStoredResponses(agentMayAddMore);
      });
}

// This process delivers the store's notifications from now on; an agent that did lets go first.
void NotificationsBackend::takeDeliveryLock(const std::string& directory) {
  deliveryLock_ = std::make_unique<un::embedded::DeliveryLock>(directory);
  // Failing to get the lock does not stop the launch. The lock object stays either way, and
  // `install` asks it later whether an agent gave way.
  if (!deliveryLock_->takeForApplication(kAgentPatience)) {
    host::HostLog::warning("notifications: another process delivers the notifications of " + directory +
                           " (the delivery agent did not let go in time, or the application runs twice); this one "
                           "delivers too");
  }
}

EmbeddedNotificationCenter::Configuration NotificationsBackend::centerConfiguration(const JsonObject& settings) {
  EmbeddedNotificationCenter::Configuration configuration;
  configuration.directory = platform::foundation::containerPath() + "/Library/UserNotifications";
  // A missing key leaves the field as Configuration initialises it; a key with an unknown name is
  // refused.
  if (auto name = settings.getString("authorization")) {
    configuration.authorization = authorizationNamed(*name);
    if (!configuration.authorization) {
      refuse("notifications.authorization must be notDetermined, denied, authorized, provisional or ephemeral");
    }
  }
  if (auto name = settings.getString("notificationCenter")) {
    configuration.notificationCenterSetting = settingNamed(*name);
    if (!configuration.notificationCenterSetting) {
      refuse("notifications.notificationCenter must be enabled, disabled or notSupported");
    }
  }
  return configuration;
}

// The window is the application on this machine: the desktop shows its notifications. Stdio and serve
// are development, where the simulated person sees them.
std::shared_ptr<un::embedded::NotificationPresenter> NotificationsBackend::makePresenter(
    const HostEnvironment& environment, const std::string& directory) {
  const bool inWindow = environment.commandLine.command == CommandLine::Command::runWindow;
  // An explicit presenter wins over the command: "sim" in the window gives the simulated
  // presenter, while a window launch without the key gets "desktop".
  const auto presenter =
      environment.config.notifications.getString("presenter").value_or(inWindow ? "desktop" : "sim");
  // For "none" and "sim" `desktopPresenter_` stays null, and `install` skips the desktop steps.
  if (presenter == "none") return nullptr;
  if (presenter == "sim") return std::make_shared<SimulatedNotificationPresenter>(environment.simulation);
  if (presenter != "desktop") refuse("unknown presenter \"" + presenter + "\" (desktop, sim or none)");

  std::string error;
  sessionBus_ = platform::dbus::Connection::open(platform::dbus::Bus::session, error);
  if (!sessionBus_) refuse("the desktop presenter needs the session bus: " + error);
  const RuntimeConfig& config = environment.config;
  un::desktop::DesktopNotificationPresenter::Settings presenterSettings;
  presenterSettings.application = {applicationDisplayName(config), config.appId, config.appId};
  presenterSettings.shownRecord = directory + "/" + un::desktop::ShownRecord::kFileName;
  // A response that opens the application brings its window forward, as the desktop brings any.
  presenterSettings.bringForward = [bus = std::weak_ptr(sessionBus_), appId = config.appId,
                                    queue = platform::dispatch::DispatchQueue::makeSerial("activation")](
                                       const std::string& token) {
    // The presenter keeps this callback, so it holds the bus weakly and its own copy of the
    // application id. Once the connection is gone, the request is dropped.
    if (auto connection = bus.lock()) un::desktop::activateApplication(*connection, queue, appId, token);
  };
  // Kept under its concrete type as well, since `install` calls desktop functions on it after the
  // center exists.
  desktopPresenter_ = un::desktop::DesktopNotificationPresenter::make(sessionBus_, std::move(presenterSettings));
  return desktopPresenter_;
}

void NotificationsBackend::registerSimulation(SimulationControl& simulation) {
  // In Launch the simulation control outlives the backends, so a command can arrive after the
  // center is gone; each handler then answers with a text.
  std::weak_ptr<EmbeddedNotificationCenter> weak = center_;
  simulation.registerOperation(
      "notifications.authorization", [weak](const JsonObject& command) -> std::optional<std::string> {
        // A missing answer becomes an empty string and ends in the same error text as an unknown
        // one.
        const std::string answer = command.getString("answer").value_or("");
        EmbeddedNotificationCenter::AuthorizationAnswer given;
        if (answer == "allow") {
          given = EmbeddedNotificationCenter::AuthorizationAnswer::allow;
        } else if (answer == "deny") {
          given = EmbeddedNotificationCenter::AuthorizationAnswer::deny;
        } else if (answer == "fail") {
          given = EmbeddedNotificationCenter::AuthorizationAnswer::fail;
        } else {
          return "notifications.authorization needs \"answer\": allow, deny or fail";
        }
        auto center = weak.lock();
        if (!center) return "the notification center is gone";
        return center->answerAuthorizationPrompt(given);
      });
  simulation.registerOperation(
      "notification.respond", [weak](const JsonObject& command) -> std::optional<std::string> {
        const auto identifier = command.getString("identifier");
        const auto action = command.getString("action");
        if (!identifier || !action) return "notification.respond needs \"identifier\" and \"action\"";
        std::string actionIdentifier = *action;
        // "tap" and "dismiss" are short forms for the two built-in identifiers; another value,
        // such as "reply", is passed on unchanged as the action's identifier.
        if (*action == "tap") actionIdentifier = un::kNotificationDefaultActionIdentifier;
        if (*action == "dismiss") actionIdentifier = un::kNotificationDismissActionIdentifier;
        auto center = weak.lock();
        if (!center) return "the notification center is gone";
        return center->respond(*identifier, actionIdentifier, command.getString("text"));
      });
}

}  // namespace tideway::runtime
