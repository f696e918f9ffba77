// The plugin's listing, removal and permission methods.
#include <charconv>
#include <set>

#include "host/HostLog.hpp"
#include "json/JsonText.hpp"
#include "notifications/LocalNotificationsError.hpp"
#include "notifications/LocalNotificationsPlugin.hpp"

namespace tideway::notifications {

namespace un = platform::usernotifications;
using json::JsonArray;
using json::JsonObject;
using json::JsonValue;
using host::PluginCall;

namespace {

// The platform's text for a number: integral ones in decimal, the rest in their shortest form (2.5).
std::string numberText(double number) {
  // Integral numbers must come out as "5", not "5.0" or an exponent form, to equal the identifiers
  // scheduling makes with std::to_string.
  if (auto integer = JsonValue(number).asInteger()) return std::to_string(*integer);
  char buffer[32];
  // The shortest form of a double takes at most 24 characters, so 32 are enough.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

// "getByIds" and "removeDeliveredNotificationsById": numbers and texts; anything else is skipped.
std::vector<std::string> identifiersFromIds(const JsonArray& ids) {
  // The result can be shorter than the input: the ids 5, "a" and true give "5" and "a".
  std::vector<std::string> identifiers;
  for (const auto& id : ids) {
    if (const double* number = id.asNumber()) {
      identifiers.push_back(numberText(*number));
    } else if (const std::string* text = id.asString()) {
      identifiers.push_back(*text);
    }
  }
  return identifiers;
}

// "cancel": a text unchanged, else a number's text, else empty.
std::string cancelIdentifier(const JsonObject& notification) {
  const JsonValue* id = notification.find("id");
  if (!id) return "";
  // Text is taken literally, so "05" stays "05" and does not match a notification scheduled with
  // id 5.
  if (const std::string* text = id->asString()) return *text;
  if (const double* number = id->asNumber()) return numberText(*number);
  return "";
}

// "removeDeliveredNotifications": the value's text form, whatever it is.
std::string removalIdentifier(const JsonObject& notification) {
  const JsonValue* id = notification.find("id");
  if (!id) return "";
  if (const std::string* text = id->asString()) return *text;
  if (const double* number = id->asNumber()) return numberText(*number);
  if (const bool* flag = id->asBool()) return *flag ? "true" : "false";
  if (const auto* date = id->asDate()) return platform::foundation::formatISO8601(*date);
  // Reached by values that are not text, number, flag or date, such as arrays and objects.
  return json::toJsonText(*id);
}

// The listing methods' "notifications": each request as the web application sees it, after those already
// in `list`; a delivered notification stands for its request.
JsonArray requestObjects(const LocalNotificationsHandler& handler, const std::vector<un::NotificationRequest>& requests,
                         JsonArray list = {}) {
  for (const auto& request : requests) list.emplace_back(handler.makeNotificationRequestJsonObject(request));
  return list;
}

JsonArray requestObjects(const LocalNotificationsHandler& handler, const std::vector<un::Notification>& delivered,
                         JsonArray list = {}) {
  for (const auto& notification : delivered) {
    list.emplace_back(handler.makeNotificationRequestJsonObject(notification.request()));
  }
  return list;
}

// Provisional and ephemeral permission count as "granted", since notifications may be posted under
// both.
const char* displayText(un::AuthorizationStatus status) {
  switch (status) {
    case un::AuthorizationStatus::denied:
      return "denied";
    case un::AuthorizationStatus::authorized:
    case un::AuthorizationStatus::provisional:
    case un::AuthorizationStatus::ephemeral:
      return "granted";
    case un::AuthorizationStatus::notDetermined:
      // There is no default label, so a compiler can warn when a new status is not handled; a
      // value outside the list also ends as "prompt".
      break;
  }
  return "prompt";
}

}  // namespace

// Uses the pending form of the JSON, which has id, title, body, extra and schedule but none of the
// fields that come from the recorded options.
void LocalNotificationsPlugin::getPending(const PluginCall& call) {
  auto center = centerFor(call);
  if (!center) return;
  center->getPendingNotificationRequests([weak = weakSelf(), call](std::vector<un::NotificationRequest> requests) {
    host::HostLog::printDebug({"num of pending notifications " + std::to_string(requests.size())});
    host::HostLog::printDebug({un::describe(requests)});
    JsonArray notifications;
    // If the plugin is gone by now the call is still resolved, with an empty list.
    if (auto plugin = weak.lock()) {
      for (const auto& request : requests) {
        notifications.emplace_back(plugin->handler_->makePendingNotificationRequestJsonObject(request));
      }
    }
    call.resolve(JsonObject{{"notifications", std::move(notifications)}});
  });
}

// Pending matches come first, then delivered ones. A repeating notification that is both waiting
// and already shown appears twice, and ids that match nothing are left out without an error.
void LocalNotificationsPlugin::getByIds(const PluginCall& call) {
  const auto ids = call.getArray("ids");
  if (!ids) {
    reject(call, LocalNotificationsError::missingIds);
    return;
  }
  auto center = centerFor(call);
  if (!center) return;
  const auto given = identifiersFromIds(*ids);
  // Collecting into a set merges repeated ids, including 5 and "5", which have the same text.
  const std::set<std::string> wanted(given.begin(), given.end());
  // Holding the handler itself, not the plugin, lets the callbacks build the JSON even if the
  // plugin is destroyed meanwhile.
  auto handler = handler_;
  // The two queries are nested because each returns its result through a callback; the call is
  // resolved in the inner one, when both lists are known.
  center->getPendingNotificationRequests([center, handler, call, wanted](std::vector<un::NotificationRequest> pending) {
    center->getDeliveredNotifications([handler, call, wanted, pending](std::vector<un::Notification> delivered) {
      JsonArray notifications;
      for (const auto& request : pending) {
        if (wanted.count(request.identifier())) notifications.emplace_back(handler->makeNotificationRequestJsonObject(request));
      }
      for (const auto& notification : delivered) {
        if (wanted.count(notification.request().identifier())) {
          notifications.emplace_back(handler->makeNotificationRequestJsonObject(notification.request()));
        }
      }
      call.resolve(JsonObject{{"notifications", std::move(notifications)}});
    });
  });
}

// "SCHEDULED" lists pending requests and "TRIGGERED" delivered ones. A missing state or another
// text, including a lower-case one, lists both, pending first.
void LocalNotificationsPlugin::getAll(const PluginCall& call) {
  auto center = centerFor(call);
  if (!center) return;
  const std::string state = call.getString("state").value_or("");
  auto handler = handler_;
  if (state == "SCHEDULED") {
    center->getPendingNotificationRequests([call, handler](std::vector<un::NotificationRequest> pending) {
      call.resolve(JsonObject{{"notifications", requestObjects(*handler, pending)}});
    });
  } else if (state == "TRIGGERED") {
    center->getDeliveredNotifications([call, handler](std::vector<un::Notification> delivered) {
      call.resolve(JsonObject{{"notifications", requestObjects(*handler, delivered)}});
    });
  } else {
    center->getPendingNotificationRequests([center, call, handler](std::vector<un::NotificationRequest> pending) {
      center->getDeliveredNotifications(
          [call, handler, notifications = requestObjects(*handler, pending)](std::vector<un::Notification> delivered) {
            call.resolve(JsonObject{{"notifications", requestObjects(*handler, delivered, notifications)}});
          });
    });
  }
}

void LocalNotificationsPlugin::getDeliveredNotifications(const PluginCall& call) {
  auto center = centerFor(call);
  if (!center) return;
  center->getDeliveredNotifications([handler = handler_, call](std::vector<un::Notification> delivered) {
    call.resolve(JsonObject{{"notifications", requestObjects(*handler, delivered)}});
  });
}

// Touches pending requests only; a notification already delivered stays until one of the removal
// methods takes it away.
void LocalNotificationsPlugin::cancel(const PluginCall& call) {
  const auto notifications = call.getObjectArray("notifications");
  // An empty array is rejected like a missing one, unlike in removeDeliveredNotifications, which
  // accepts it.
  if (!notifications || notifications->empty()) {
    reject(call, LocalNotificationsError::invalidNotificationsArray);
    return;
  }
  auto center = centerFor(call);
  if (!center) return;
  std::vector<std::string> identifiers;
  // Each entry contributes one identifier, an empty one if it has no usable id, so one odd entry
  // does not stop the others from being cancelled.
  for (const auto& notification : *notifications) identifiers.push_back(cancelIdentifier(notification));
  center->removePendingNotificationRequests(std::move(identifiers));
  call.resolve();
}

void LocalNotificationsPlugin::cancelAll(const PluginCall& call) {
  auto center = centerFor(call);
  if (!center) return;
  center->removeAllPendingNotificationRequests();
  call.resolve();
}

// The call is resolved as soon as the center has been asked; whether an identifier matched a
// delivered notification is not reported.
void LocalNotificationsPlugin::removeDeliveredNotifications(const PluginCall& call) {
  const auto notifications = call.getObjectArray("notifications");
  if (!notifications) {
    reject(call, LocalNotificationsError::invalidRemoveList);
    return;
  }
  auto center = centerFor(call);
  if (!center) return;
  std::vector<std::string> identifiers;
  for (const auto& notification : *notifications) identifiers.push_back(removalIdentifier(notification));
  center->removeDeliveredNotifications(std::move(identifiers));
  call.resolve();
}

// Takes bare ids where removeDeliveredNotifications takes objects with an "id" key. Entries that
// are neither numbers nor texts are skipped, and the call resolves even if that leaves none.
void LocalNotificationsPlugin::removeDeliveredNotificationsById(const PluginCall& call) {
  const auto ids = call.getArray("ids");
  if (!ids) {
    reject(call, LocalNotificationsError::missingIds);
    return;
  }
  auto center = centerFor(call);
  if (!center) return;
  center->removeDeliveredNotifications(identifiersFromIds(*ids));
  call.resolve();
}

void LocalNotificationsPlugin::removeAllDeliveredNotifications(const PluginCall& call) {
  auto center = centerFor(call);
  if (!center) return;
  center->removeAllDeliveredNotifications();
  // Clearing the list also resets the badge to zero; the methods that remove chosen notifications
  // leave the badge alone.
  center->setBadgeCount(0, nullptr);
  call.resolve();
}

// A refusal by the person is a normal answer, "denied"; the call is rejected only when the request
// itself reports an error, as it does when there is no center.
void LocalNotificationsPlugin::requestPermissions(const PluginCall& call) {
  handler_->requestPermissions([call](bool granted, std::optional<un::UserNotificationsError> error) {
    if (error) {
      reject(call, LocalNotificationsError::permissionRequestFailed, error->description());
      return;
    }
    call.resolve(JsonObject{{"display", granted ? "granted" : "denied"}});
  });
}

// Does not go through centerFor: without a center the handler reports notDetermined, so the call
// resolves with "prompt" instead of being rejected.
void LocalNotificationsPlugin::checkPermissions(const PluginCall& call) {
  handler_->checkPermissions(
      [call](un::AuthorizationStatus status) { call.resolve(JsonObject{{"display", displayText(status)}}); });
}

void LocalNotificationsPlugin::areEnabled(const PluginCall& call) {
  auto center = centerFor(call);
  if (!center) return;
  center->getNotificationSettings([call](un::NotificationSettings settings) {
    // Stricter than checkPermissions: the status must be exactly authorized and the notification
    // center setting enabled, so provisional permission gives false here although it displays as
    // "granted".
    const bool enabled = settings.notificationCenterSetting == un::NotificationSetting::enabled &&
                         settings.authorizationStatus == un::AuthorizationStatus::authorized;
    call.resolve(JsonObject{{"value", enabled}});
  });
}

}  // namespace tideway::notifications
