#pragma once

#include "platform/usernotifications/embedded/NotificationPresenter.hpp"

namespace tideway::runtime {

class SimulationControl;

// The simulated person's screen: what the embedded center shows is reported on the bridge
// ("notifications.authorizationPrompt", "notification.presented", "notification.badge").
class SimulatedNotificationPresenter : public platform::usernotifications::embedded::NotificationPresenter {
 public:
  explicit SimulatedNotificationPresenter(SimulationControl& simulation) : simulation_(simulation) {}

  void presentAuthorizationPrompt(platform::usernotifications::AuthorizationOptions options) override;
  void present(const platform::usernotifications::Notification& notification,
               platform::usernotifications::PresentationOptions options,
               const platform::usernotifications::NotificationCategory* category) override;
  // The simulated screen keeps nothing on show, so nothing is taken off it.
  void withdraw(const std::vector<std::string>&) override {}
  void showBadge(std::int64_t count) override;

 private:
  SimulationControl& simulation_;
};

}  // namespace tideway::runtime
