/*
 * Registers the plugin's methods and carries out scheduling, updating and action type
 * registration. schedule and update share one path: find the center, settle authorization, then
 * performSchedule, which for an update first drops notifications that are not pending.
 * scheduleNotifications builds content and trigger for each item, records its options in the
 * handler, hands the request to the center, and lets a shared ScheduleAnswer reply to the call.
 * Much of this runs in center callbacks, which hold the plugin weakly. load must run once a shared
 * pointer owns the plugin, since it connects the handler through weakSelf.
 */
#include "notifications/LocalNotificationsPlugin.hpp"

#include <set>

#include "host/HostLog.hpp"
#include "host/HostNotificationRouter.hpp"
#include "host/PlatformValues.hpp"
#include "notifications/LocalNotificationsError.hpp"
#include "notifications/NotificationActionTypes.hpp"
#include "notifications/NotificationAttachments.hpp"
#include "notifications/NotificationTriggers.hpp"
#include "notifications/ScheduleAnswer.hpp"

namespace tideway::notifications {

namespace un = platform::usernotifications;
using json::JsonArray;
using json::JsonObject;
using json::JsonValue;
using host::PluginCall;
using Case = LocalNotificationError::Case;

LocalNotificationsPlugin::LocalNotificationsPlugin()
    : PluginBase("LocalNotificationsPlugin", "LocalNotifications"),
      handler_(std::make_shared<LocalNotificationsHandler>()) {
  using enum host::PluginReturnType;
  // Methods bound to this one exist under their names but answer as unimplemented here.
  const host::PluginMethod unimplemented = [](const PluginCall& call) { call.unimplemented(); };
  setPluginMethods({
      {"schedule", promise, bind(this, &LocalNotificationsPlugin::schedule)},
      {"update", promise, bind(this, &LocalNotificationsPlugin::update)},
      {"requestPermissions", promise, bind(this, &LocalNotificationsPlugin::requestPermissions)},
      {"checkPermissions", promise, bind(this, &LocalNotificationsPlugin::checkPermissions)},
      {"checkExactNotificationSetting", promise, unimplemented},
      {"changeExactNotificationSetting", promise, unimplemented},
      {"cancel", promise, bind(this, &LocalNotificationsPlugin::cancel)},
      {"cancelAll", promise, bind(this, &LocalNotificationsPlugin::cancelAll)},
      {"getPending", promise, bind(this, &LocalNotificationsPlugin::getPending)},
      {"getByIds", promise, bind(this, &LocalNotificationsPlugin::getByIds)},
      {"getAll", promise, bind(this, &LocalNotificationsPlugin::getAll)},
      {"registerActionTypes", promise, bind(this, &LocalNotificationsPlugin::registerActionTypes)},
      {"areEnabled", promise, bind(this, &LocalNotificationsPlugin::areEnabled)},
      {"getDeliveredNotifications", promise, bind(this, &LocalNotificationsPlugin::getDeliveredNotifications)},
      {"removeAllDeliveredNotifications", promise,
       bind(this, &LocalNotificationsPlugin::removeAllDeliveredNotifications)},
      {"removeDeliveredNotifications", promise, bind(this, &LocalNotificationsPlugin::removeDeliveredNotifications)},
      {"removeDeliveredNotificationsById", promise,
       bind(this, &LocalNotificationsPlugin::removeDeliveredNotificationsById)},
      {"createChannel", promise, unimplemented},
      {"deleteChannel", promise, unimplemented},
      {"listChannels", promise, unimplemented},
  });
}

// Needs a shared pointer that already owns the plugin: shared_from_this throws without one, so
// this cannot be called from the constructor.
std::weak_ptr<LocalNotificationsPlugin> LocalNotificationsPlugin::weakSelf() {
  return std::static_pointer_cast<LocalNotificationsPlugin>(shared_from_this());
}

std::shared_ptr<un::UserNotificationCenter> LocalNotificationsPlugin::centerFor(const PluginCall& call) {
  auto center = un::UserNotificationCenter::current();
  if (!center) call.unavailable("Local notifications are not available.");
  return center;
}

void LocalNotificationsPlugin::load() {
  if (auto* hostBridge = bridge()) hostBridge->notificationRouter().setLocalNotificationHandler(handler_);
  // The plugin owns the handler, so the handler gets a weak reference back; a strong one would
  // form a cycle and neither would be freed.
  handler_->setPlugin(weakSelf());
  setShouldStringifyDatesInCalls(false);
}

// Asks the person only while the status is undetermined. The continuation runs whatever the
// outcome, also after a refusal or an error, so it must not assume that permission was granted.
void LocalNotificationsPlugin::ensureAuthorization(const std::shared_ptr<un::UserNotificationCenter>& center,
                                                   std::function<void()> continuation) {
  center->getNotificationSettings([center, continuation](un::NotificationSettings settings) {
    if (settings.authorizationStatus != un::AuthorizationStatus::notDetermined) {
      continuation();
      return;
    }
    center->requestAuthorization(un::kAuthorizationAlert | un::kAuthorizationSound | un::kAuthorizationBadge,
                                 [continuation](bool, std::optional<un::UserNotificationsError>) { continuation(); });
  });
}

void LocalNotificationsPlugin::schedule(const PluginCall& call) {
  auto center = centerFor(call);
  if (!center) return;
  ensureAuthorization(center, [weak = weakSelf(), call] {
    // The weak reference lets the plugin be destroyed while the permission prompt is open; nothing
    // is scheduled then.
    if (auto plugin = weak.lock()) plugin->performSchedule(call, false);
  });
}

void LocalNotificationsPlugin::update(const PluginCall& call) {
  auto center = centerFor(call);
  if (!center) return;
  ensureAuthorization(center, [weak = weakSelf(), call] {
    if (auto plugin = weak.lock()) plugin->performSchedule(call, true);
  });
}

// Checks the array after authorization, so a call without a valid "notifications" array can still
// lead to the permission prompt before it is rejected.
void LocalNotificationsPlugin::performSchedule(const PluginCall& call, bool onlyExisting) {
  const auto notifications = call.getObjectArray("notifications");
  if (!notifications) {
    reject(call, LocalNotificationsError::invalidNotificationsArray);
    return;
  }
  if (!onlyExisting) {
    scheduleNotifications(call, *notifications);
    return;
  }
  auto center = centerFor(call);
  if (!center) return;
  center->getPendingNotificationRequests(
      [weak = weakSelf(), call, notifications = *notifications](std::vector<un::NotificationRequest> pending) {
        std::set<std::string> identifiers;
        // Identifiers are compared as decimal text, the form scheduleNotifications gives them: id
        // 7 is kept if a pending request is named "7".
        for (const auto& request : pending) identifiers.insert(request.identifier());
        std::vector<JsonObject> kept;
        for (const auto& options : notifications) {
          // Items without an integer id are dropped silently on an update, whereas schedule
          // rejects the call for them. If none is left, the call still goes on with an empty list.
          const auto id = options.getInt("id");
          if (id && identifiers.count(std::to_string(*id))) kept.push_back(options);
        }
        if (auto plugin = weak.lock()) plugin->scheduleNotifications(call, kept);
      });
}

// The call is answered once the center has stored what it was handed: a confirmed notification is
// never lost to a crash.
void LocalNotificationsPlugin::scheduleNotifications(const PluginCall& call, const std::vector<JsonObject>& notifications) {
  auto center = centerFor(call);
  if (!center) return;
  auto answer = std::make_shared<ScheduleAnswer>(call);
  // The answer is captured by reference because this lambda is used only within the function; the
  // inner one copies the error and its text, so it does not depend on when finish runs it.
  auto refuse = [&answer](LocalNotificationsError error, std::optional<std::string> underlying = std::nullopt) {
    answer->finish([error, underlying](const PluginCall& call) { reject(call, error, underlying); });
  };
  JsonArray scheduled;
  for (const auto& options : notifications) {
    const auto id = options.getInt("id");
    // Items are handled one by one in the given order, so when the third is refused the first two
    // have already been handed to the center.
    if (!id) {
      refuse(LocalNotificationsError::missingIdentifier);
      return;
    }
    un::MutableNotificationContent content;
    try {
      content = makeNotificationContent(options);
    } catch (const LocalNotificationError& error) {
      host::HostLog::print(error.description());
      refuse(LocalNotificationsError::contentBuildFailed, error.description());
      return;
    }
    std::shared_ptr<const un::NotificationTrigger> trigger;
    // Without a "schedule" object the trigger stays null and the request is added with no trigger.
    if (const auto schedule = options.getObject("schedule")) {
      try {
        trigger = handleScheduledNotification(*schedule);
      } catch (const LocalNotificationError& error) {
        refuse(LocalNotificationsError::triggerBuildFailed, error.description());
        return;
      }
    }
    const std::string identifier = std::to_string(*id);
    // Recorded before the request is added, because the center may deliver it at once and
    // willPresent then looks up these options.
    handler_->recordRequest(identifier, options);
    center->add(un::NotificationRequest(identifier, std::move(content), std::move(trigger)), answer->addition());
    // The identifier was made from an integer just above, so it parses back to the same id.
    scheduled.emplace_back(JsonObject{{"id", integerFromIdentifier(identifier).value_or(-1)}});
  }
  answer->finish([scheduled = std::move(scheduled)](const PluginCall& call) {
    call.resolve(JsonObject{{"notifications", scheduled}});
  });
}

// Title and body are required and checked in that order, so options lacking both report the title.
// The other fields are optional and are left at the content's defaults when absent.
un::MutableNotificationContent LocalNotificationsPlugin::makeNotificationContent(const JsonObject& options) const {
  const auto title = options.getString("title");
  if (!title) throw LocalNotificationError(Case::contentNoTitle);
  const auto body = options.getString("body");
  if (!body) throw LocalNotificationError(Case::contentNoBody);
  const JsonObject schedule = options.getObject("schedule").value_or(JsonObject{});

  un::MutableNotificationContent content;
  content.title = un::localizedUserNotificationString(*title);
  content.body = un::localizedUserNotificationString(*body);
  // Schedule and extra travel inside the request's user info, which is where
  // makePendingNotificationRequestJsonObject finds them again; the two key names must match there.
  // A missing schedule is stored as an empty dictionary.
  content.userInfo["cap_schedule"] = host::toPlatformDictionary(schedule);
  if (const JsonValue* extra = options.find("extra")) content.userInfo["cap_extra"] = host::toPlatformValue(*extra);
  if (auto category = options.getString("actionTypeId")) content.categoryIdentifier = *category;
  if (auto thread = options.getString("threadIdentifier")) content.threadIdentifier = *thread;
  if (auto relevance = options.getDouble("relevanceScore")) content.relevanceScore = *relevance;
  // An unknown level matches none of the four names and leaves the default in place.
  if (auto level = options.getString("interruptionLevel")) {
    if (*level == "passive") content.interruptionLevel = un::InterruptionLevel::passive;
    if (*level == "active") content.interruptionLevel = un::InterruptionLevel::active;
    if (*level == "timeSensitive") content.interruptionLevel = un::InterruptionLevel::timeSensitive;
    if (*level == "critical") content.interruptionLevel = un::InterruptionLevel::critical;
  }
  // An empty sound text counts as no sound given and is not resolved.
  if (auto sound = options.getString("sound"); sound && !sound->empty()) content.sound = resolveSound(*sound);
  if (auto badge = options.getInt("badge")) content.badge = *badge;
  if (auto attachments = options.getArray("attachments")) {
    // When objectElements yields no list, the attachments are left out and the notification is
    // still built.
    if (auto objects = json::objectElements(*attachments)) content.attachments = makeAttachments(*objects, bridge());
  }
  return content;
}

// The argument is checked before the center, so a bad call is rejected for its types even where
// notifications are unavailable.
void LocalNotificationsPlugin::registerActionTypes(const PluginCall& call) {
  const auto types = call.getObjectArray("types");
  if (!types) {
    call.reject("Must provide an array of action types as the types option.");
    return;
  }
  auto center = centerFor(call);
  if (!center) return;
  makeActionTypes(*types, pluginId(), *center);
  call.resolve();
}

}  // namespace tideway::notifications
