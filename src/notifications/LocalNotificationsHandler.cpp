/*
 * Receives the center's delivery callbacks and turns them into plugin events, presentation choices
 * and JSON. Both callbacks describe the notification through makeNotificationRequestJsonObject,
 * which starts from the pending form and adds what the options recorded at scheduling time supply.
 * Those options and the weak plugin reference are the shared state, guarded by one mutex that is
 * held just long enough to copy a value in or out, so events are sent with no lock held.
 * recordRequest has to run before a request reaches the center, or its foreground and silent
 * options may not be found on delivery.
 */
#include "notifications/LocalNotificationsHandler.hpp"

#include <cstdio>

#include "host/PlatformValues.hpp"
#include "notifications/LocalNotificationsPlugin.hpp"

namespace tideway::notifications {

namespace un = platform::usernotifications;
using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

namespace {

constexpr un::PresentationOptions kAllPresentationOptions =
    un::kPresentationBadge | un::kPresentationSound | un::kPresentationList | un::kPresentationBanner;

JsonValue isoTextForDate(const JsonValue& value) {
  if (const auto* date = value.asDate()) return JsonValue(platform::foundation::formatISO8601(*date));
  return value;
}

std::shared_ptr<un::UserNotificationCenter> center() { return un::UserNotificationCenter::current(); }

}  // namespace

// Digits gather in an unsigned magnitude because the smallest int64 has magnitude 2^63, which the
// signed type cannot hold. "+5" gives 5, while "-", "5a" and "9223372036854775808" give no value.
std::optional<std::int64_t> integerFromIdentifier(const std::string& identifier) {
  std::size_t start = 0;
  if (!identifier.empty() && (identifier[0] == '+' || identifier[0] == '-')) start = 1;
  // An empty text and a lone sign both stop here, so at least one character is left to parse.
  if (start == identifier.size()) return std::nullopt;
  const bool negative = identifier[0] == '-';
  std::uint64_t magnitude = 0;
  for (std::size_t i = start; i < identifier.size(); ++i) {
    const char c = identifier[i];
    if (c < '0' || c > '9') return std::nullopt;
    // Tested before multiplying: the bound is 922337203685477580, and ten times that plus 9 still
    // fits in 64 unsigned bits, so the product cannot wrap and the check after it sees the true
    // value.
    if (magnitude > (std::uint64_t{1} << 63) / 10) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    if (magnitude > (std::uint64_t{1} << 63)) return std::nullopt;
  }
  // A magnitude of 2^63 is in range for a negative number but one too large for a positive one.
  if (!negative && magnitude == (std::uint64_t{1} << 63)) return std::nullopt;
  // Unsigned subtraction wraps by definition, so 2^63 turns into the smallest int64 with no signed
  // overflow.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// The shared pointer keeps the plugin alive for the caller after the mutex is released; it is
// empty before setPlugin and once the plugin is gone.
std::shared_ptr<LocalNotificationsPlugin> LocalNotificationsHandler::plugin() const {
  std::lock_guard lock(mutex_);
  return plugin_.lock();
}

void LocalNotificationsHandler::setPlugin(std::weak_ptr<LocalNotificationsPlugin> plugin) {
  std::lock_guard lock(mutex_);
  plugin_ = std::move(plugin);
}

void LocalNotificationsHandler::recordRequest(const std::string& identifier, JsonObject options) {
  std::lock_guard lock(mutex_);
  notificationRequestLookup_.insert_or_assign(identifier, std::move(options));
}

// Hands out a copy, so the caller can read it unlocked while another thread replaces the entry.
std::optional<JsonObject> LocalNotificationsHandler::recordedRequest(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  auto found = notificationRequestLookup_.find(identifier);
  if (found == notificationRequestLookup_.end()) return std::nullopt;
  return found->second;
}

// A missing center is reported as an error, not as a plain refusal, which lets the plugin reject
// the call instead of answering "denied".
void LocalNotificationsHandler::requestPermissions(
    std::function<void(bool, std::optional<un::UserNotificationsError>)> completion) {
  auto current = center();
  if (!current) {
    if (completion) completion(false, un::UserNotificationsError(un::UserNotificationsError::Code::authorizationFailed,
                                                                 "No notification center is available."));
    return;
  }
  current->requestAuthorization(un::kAuthorizationAlert | un::kAuthorizationSound | un::kAuthorizationBadge,
                                [completion](bool granted, std::optional<un::UserNotificationsError> error) {
                                  if (completion) completion(granted, std::move(error));
                                });
}

void LocalNotificationsHandler::checkPermissions(std::function<void(un::AuthorizationStatus)> completion) {
  auto current = center();
  if (!current) {
    if (completion) completion(un::AuthorizationStatus::notDetermined);
    return;
  }
  current->getNotificationSettings([completion](un::NotificationSettings settings) {
    if (completion) completion(settings.authorizationStatus);
  });
}

// The event goes out first, however the notification ends up being shown. The choice then falls to
// the recorded "foreground", the recorded "silent" and the plugin's "presentationOptions" setting,
// in that order, and to all four options when none of them decides.
un::PresentationOptions LocalNotificationsHandler::willPresent(const un::Notification& notification) {
  const auto& request = notification.request();
  const auto owner = plugin();
  if (owner) owner->notifyListeners("localNotificationReceived", makeNotificationRequestJsonObject(request), false);

  if (const auto recorded = recordedRequest(request.identifier())) {
    // A recorded foreground value settles the matter alone: with foreground and silent both true,
    // everything is still presented.
    if (const auto foreground = recorded->getBool("foreground")) return *foreground ? kAllPresentationOptions : 0;
    if (recorded->getBool("silent") == true) return 0;
  }
  if (!owner) return kAllPresentationOptions;
  const auto setting = owner->settings().getArray("presentationOptions");
  const auto texts = setting ? json::stringElements(*setting) : std::nullopt;
  if (!texts) return kAllPresentationOptions;
  // Flags are added per recognized text, so "banner" plus an unknown word presents the banner
  // alone, and a list of unknown words presents nothing.
  un::PresentationOptions options = 0;
  for (const auto& text : *texts) {
    if (text == "banner") {
      options |= un::kPresentationBanner;
    } else if (text == "list") {
      options |= un::kPresentationList;
    } else if (text == "badge") {
      options |= un::kPresentationBadge;
    } else if (text == "sound") {
      options |= un::kPresentationSound;
    } else {
      std::printf("Unrecognized presentation option: %s\n", text.c_str());
      std::fflush(stdout);
    }
  }
  return options;
}

void LocalNotificationsHandler::didReceive(const un::NotificationResponse& response) {
  std::string actionId = response.actionIdentifier();
  if (actionId == un::kNotificationDefaultActionIdentifier) {
    actionId = "tap";
  } else if (actionId == un::kNotificationDismissActionIdentifier) {
    actionId = "dismiss";
  }
  JsonObject data{{"actionId", actionId}};
  if (const auto* textInput = dynamic_cast<const un::TextInputNotificationResponse*>(&response)) {
    data.set("inputValue", textInput->userText());
  }
  data.set("notification", makeNotificationRequestJsonObject(response.notification().request()));
  if (auto owner = plugin()) owner->notifyListeners("localNotificationActionPerformed", std::move(data), true);
}

// Sound, attachments and foreground come from the recorded options, not from the request. A
// request scheduled by an earlier process has no record here, so it shows an empty sound text, an
// empty attachment list and no foreground key.
JsonObject LocalNotificationsHandler::makeNotificationRequestJsonObject(const un::NotificationRequest& request) const {
  const JsonObject recorded = recordedRequest(request.identifier()).value_or(JsonObject{});
  JsonObject out = makePendingNotificationRequestJsonObject(request);
  const JsonValue* sound = recorded.find("sound");
  out.set("sound", sound ? *sound : JsonValue(""));
  out.set("actionTypeId", request.content().categoryIdentifier);
  const JsonValue* attachments = recorded.find("attachments");
  out.set("attachments", attachments ? *attachments : JsonValue(JsonArray{}));
  if (const auto& badge = request.content().badge) out.set("badge", *badge);
  if (const auto foreground = recorded.getBool("foreground")) out.set("foreground", *foreground);
  return out;
}

// Reads back the "cap_extra" and "cap_schedule" entries that makeNotificationContent put in the
// user info, so it does not depend on the recorded options. An identifier such as "abc" gives the
// id -1.
JsonObject LocalNotificationsHandler::makePendingNotificationRequestJsonObject(const un::NotificationRequest& request) const {
  const auto& content = request.content();
  JsonObject out{{"id", integerFromIdentifier(request.identifier()).value_or(-1)},
                 {"title", content.title},
                 {"body", content.body}};
  const auto userInfo = host::toJsonObject(content.userInfo);
  if (!userInfo) return out;
  if (const JsonValue* extra = userInfo->find("cap_extra")) {
    if (const JsonObject* object = extra->asObject()) {
      JsonObject copy;
      // Dates are converted at the top level of the object; nested objects and arrays are copied
      // as they are.
      for (std::size_t i = 0; i < object->size(); ++i) copy.set(object->keys()[i], isoTextForDate(object->valueAt(i)));
      out.set("extra", std::move(copy));
    } else {
      out.set("extra", *extra);
    }
  }
  if (auto schedule = userInfo->getObject("cap_schedule")) {
    if (const JsonValue* at = schedule->find("at")) schedule->set("at", isoTextForDate(*at));
    out.set("schedule", std::move(*schedule));
  }
  return out;
}

}  // namespace tideway::notifications
