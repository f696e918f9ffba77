#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/PluginBase.hpp"
#include "notifications/LocalNotificationsHandler.hpp"
#include "platform/usernotifications/UserNotificationCenter.hpp"

namespace tideway::notifications {

// The "LocalNotifications" plugin: schedules, updates, lists, cancels and removes local notifications
// through the platform's notification center, registers action types and handles permission. It
// answers from the center's completion queue; its handler sends the delivery events.
class LocalNotificationsPlugin : public host::PluginBase {
 public:
  LocalNotificationsPlugin();

  void load() override;
  const std::shared_ptr<LocalNotificationsHandler>& notificationDelegationHandler() const { return handler_; }

  // Scheduling.
  void schedule(const host::PluginCall& call);
  void update(const host::PluginCall& call);
  // Action types.
  void registerActionTypes(const host::PluginCall& call);
  // Queries, removal and permissions.
  void requestPermissions(const host::PluginCall& call);
  void checkPermissions(const host::PluginCall& call);
  void areEnabled(const host::PluginCall& call);
  void cancel(const host::PluginCall& call);
  void cancelAll(const host::PluginCall& call);
  void getPending(const host::PluginCall& call);
  void getByIds(const host::PluginCall& call);
  void getAll(const host::PluginCall& call);
  void getDeliveredNotifications(const host::PluginCall& call);
  void removeAllDeliveredNotifications(const host::PluginCall& call);
  void removeDeliveredNotifications(const host::PluginCall& call);
  void removeDeliveredNotificationsById(const host::PluginCall& call);

  // Builds a request's content from a notification's options; throws LocalNotificationError.
  platform::usernotifications::MutableNotificationContent makeNotificationContent(const json::JsonObject& options) const;

 private:
  std::weak_ptr<LocalNotificationsPlugin> weakSelf();
  // The center to work with; when there is none the call is rejected and nothing is returned.
  static std::shared_ptr<platform::usernotifications::UserNotificationCenter> centerFor(const host::PluginCall& call);

  void ensureAuthorization(const std::shared_ptr<platform::usernotifications::UserNotificationCenter>& center,
                           std::function<void()> continuation);
  void performSchedule(const host::PluginCall& call, bool onlyExisting);
  void scheduleNotifications(const host::PluginCall& call, const std::vector<json::JsonObject>& notifications);

  std::shared_ptr<LocalNotificationsHandler> handler_;
};

}  // namespace tideway::notifications
