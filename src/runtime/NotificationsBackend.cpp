#include "runtime/NotificationsBackend.hpp"

#include "platform/foundation/SandboxDirectories.hpp"
#include "platform/usernotifications/embedded/EmbeddedNotificationCenter.hpp"
#include "runtime/Backends.hpp"
#include "runtime/RuntimeBridge.hpp"
#include "runtime/SimulationControl.hpp"

namespace tideway::runtime {

namespace un = platform::usernotifications;
using json::JsonArray;
using json::JsonObject;
using un::embedded::EmbeddedNotificationCenter;

namespace {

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

JsonArray presentationNames(un::PresentationOptions options) {
  JsonArray names;
  if (options & un::kPresentationBadge) names.emplace_back("badge");
  if (options & un::kPresentationSound) names.emplace_back("sound");
  if (options & un::kPresentationList) names.emplace_back("list");
  if (options & un::kPresentationBanner) names.emplace_back("banner");
  return names;
}

JsonArray actionsOf(const un::NotificationCategory& category) {
  JsonArray actions;
  for (const auto& action : category.actions) {
    JsonObject described{{"id", action.identifier}, {"title", action.title}};
    JsonArray options;
    if (action.options & un::kActionAuthenticationRequired) options.emplace_back("authenticationRequired");
    if (action.options & un::kActionDestructive) options.emplace_back("destructive");
    if (action.options & un::kActionForeground) options.emplace_back("foreground");
    if (!options.empty()) described.set("options", std::move(options));
    if (action.textInput) {
      described.set("textInput", JsonObject{{"buttonTitle", action.textInput->buttonTitle},
                                            {"placeholder", action.textInput->placeholder}});
    }
    actions.emplace_back(std::move(described));
  }
  return actions;
}

// The simulated person's screen: what the center shows is reported on the bridge.
class SimulatedNotificationPresenter : public un::embedded::NotificationPresenter {
 public:
  explicit SimulatedNotificationPresenter(SimulationControl& simulation) : simulation_(simulation) {}

  void presentAuthorizationPrompt(un::AuthorizationOptions options) override {
    JsonArray names;
    if (options & un::kAuthorizationBadge) names.emplace_back("badge");
    if (options & un::kAuthorizationSound) names.emplace_back("sound");
    if (options & un::kAuthorizationAlert) names.emplace_back("alert");
    simulation_.report(JsonObject{{"op", "notifications.authorizationPrompt"}, {"options", std::move(names)}});
  }

  void present(const un::Notification& notification, un::PresentationOptions options,
               const un::NotificationCategory* category) override {
    const auto& content = notification.request().content();
    JsonObject report{{"op", "notification.presented"},
                      {"identifier", notification.request().identifier()},
                      {"title", content.title},
                      {"body", content.body},
                      {"options", presentationNames(options)}};
    if (!content.categoryIdentifier.empty()) report.set("category", content.categoryIdentifier);
    if ((options & un::kPresentationSound) && content.sound) report.set("sound", content.sound->name());
    if ((options & un::kPresentationBadge) && content.badge) report.set("badge", *content.badge);
    if (category && !category->actions.empty()) report.set("actions", actionsOf(*category));
    if (!content.attachments.empty()) {
      JsonArray attachments;
      for (const auto& attachment : content.attachments) attachments.emplace_back(attachment.identifier());
      report.set("attachments", std::move(attachments));
    }
    simulation_.report(std::move(report));
  }

  // The simulated screen keeps nothing on show, so nothing is taken off it.
  void withdraw(const std::vector<std::string>&) override {}

  void showBadge(std::int64_t count) override {
    simulation_.report(JsonObject{{"op", "notification.badge"}, {"count", count}});
  }

 private:
  SimulationControl& simulation_;
};

[[noreturn]] void refuse(const std::string& why) { throw BackendError("notifications: " + why); }

}  // namespace

NotificationsBackend::NotificationsBackend() = default;

NotificationsBackend::~NotificationsBackend() {
  if (!center_) return;
  if (un::UserNotificationCenter::current() == center_) un::UserNotificationCenter::setCurrent(nullptr);
  center_->stop();
}

void NotificationsBackend::install(const HostEnvironment& environment) {
  const JsonObject& settings = environment.config.notifications;
  const std::string backend = settings.getString("backend").value_or("embedded");
  if (backend != "embedded") refuse("unknown notifications backend \"" + backend + "\" (this build has \"embedded\")");

  EmbeddedNotificationCenter::Configuration configuration;
  configuration.directory = platform::foundation::containerPath() + "/Library/UserNotifications";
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
  configuration.presenter = std::make_shared<SimulatedNotificationPresenter>(environment.simulation);
  try {
    center_ = std::make_shared<EmbeddedNotificationCenter>(std::move(configuration));
  } catch (const un::UserNotificationsError& error) {
    refuse(error.description());
  }
  center_->setDelegate(&environment.bridge.notificationRouter());
  un::UserNotificationCenter::setCurrent(center_);

  std::weak_ptr<EmbeddedNotificationCenter> weak = center_;
  environment.simulation.registerOperation(
      "notifications.authorization", [weak](const JsonObject& command) -> std::optional<std::string> {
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
  environment.simulation.registerOperation(
      "notification.respond", [weak](const JsonObject& command) -> std::optional<std::string> {
        const auto identifier = command.getString("identifier");
        const auto action = command.getString("action");
        if (!identifier || !action) return "notification.respond needs \"identifier\" and \"action\"";
        std::string actionIdentifier = *action;
        if (*action == "tap") actionIdentifier = un::kNotificationDefaultActionIdentifier;
        if (*action == "dismiss") actionIdentifier = un::kNotificationDismissActionIdentifier;
        auto center = weak.lock();
        if (!center) return "the notification center is gone";
        return center->respond(*identifier, actionIdentifier, command.getString("text"));
      });

  center_->start();
}

}  // namespace tideway::runtime
