/*
 * Turns a notification request into JSON text and back, keeping the types of the values inside it.
 * encodeRequest builds the JSON from the content and the trigger, and encodeValue takes care of
 * the free-form parts, the user info and the attachment options. Decoding mirrors this: a part
 * that cannot be decoded gives an empty optional, which is passed up until decodeRequest gives no
 * request at all. The key names and tags are the stored format, so changing one changes how text
 * stored earlier is read.
 */
#include "platform/usernotifications/embedded/RequestCoding.hpp"

#include <cmath>

#include "json/Json.hpp"
#include "json/JsonText.hpp"

namespace tideway::platform::usernotifications::embedded {

namespace foundation = platform::foundation;
using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

namespace {

// Platform values as JSON. Dates, data and URLs become one-key objects ("$date" seconds, "$data" bytes,
// "$url" text); a dictionary key that starts with "$" gets one more "$", so no dictionary reads back as
// one of them.
JsonValue encodeValue(const foundation::Value& value) {
  if (auto* b = value.boolean()) return *b;
  // A plain JSON number reads back as a real, so an integer is written as text under a tag. This
  // keeps its type and all 64 bits: as a double, 9007199254740993 would come back as
  // 9007199254740992.
  if (auto* i = value.integer()) return JsonObject{{"$int", std::to_string(*i)}};
  if (auto* d = value.real()) return *d;
  if (auto* s = value.string()) return *s;
  if (auto* date = value.date()) return JsonObject{{"$date", date->timeIntervalSince1970()}};
  if (auto* url = value.url()) return JsonObject{{"$url", url->absoluteString()}};
  if (auto* data = value.data()) {
    JsonArray bytes;
    for (auto byte : *data) bytes.emplace_back(static_cast<int>(byte));
    return JsonObject{{"$data", std::move(bytes)}};
  }
  if (auto* array = value.array()) {
    JsonArray out;
    for (const auto& element : *array) out.push_back(encodeValue(element));
    return out;
  }
  if (auto* dictionary = value.dictionary()) {
    JsonObject out;
    // rfind with position 0 can match only at the start, so it is a "starts with" test.
    for (const auto& [key, element] : *dictionary) out.set(key.rfind('$', 0) == 0 ? "$" + key : key, encodeValue(element));
    return out;
  }
  return nullptr;
}

// The inverse of encodeValue. An empty optional means malformed, whereas a Value that holds null
// is a proper result, so callers must test the optional. One bad element fails the whole array or
// dictionary around it.
std::optional<foundation::Value> decodeValue(const JsonValue& json) {
  switch (json.type()) {
    case JsonValue::Type::null:
      return foundation::Value();
    case JsonValue::Type::boolean:
      return foundation::Value(*json.asBool());
    case JsonValue::Type::number:
      return foundation::Value(*json.asNumber());
    case JsonValue::Type::string:
      return foundation::Value(*json.asString());
    case JsonValue::Type::date:
      return foundation::Value(*json.asDate());
    case JsonValue::Type::array: {
      foundation::Array out;
      for (const auto& element : *json.asArray()) {
        auto decoded = decodeValue(element);
        if (!decoded) return std::nullopt;
        out.push_back(std::move(*decoded));
      }
      return foundation::Value(std::move(out));
    }
    case JsonValue::Type::object:
      break;
  }
  const JsonObject& object = *json.asObject();
  // Only an object with exactly one key can be a tagged value. A dictionary {"$int": "5"} was
  // stored as {"$$int": "5"}, so it matches no tag here and gets its own key back in the loop
  // below.
  if (object.size() == 1) {
    const std::string& key = object.keys()[0];
    if (key == "$int") {
      auto text = object.getString(key);
      if (!text) return std::nullopt;
      try {
        std::size_t used = 0;
        const long long integer = std::stoll(*text, &used);
        // stoll stops at the first character it cannot use: "12x" gives 12 with used = 2 while the
        // size is 3, so it is refused. Text without a number, or with one too large for the type,
        // throws and is refused below.
        if (used != text->size()) return std::nullopt;
        return foundation::Value(static_cast<std::int64_t>(integer));
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
    if (key == "$date") {
      auto seconds = object.getDouble(key);
      if (!seconds) return std::nullopt;
      return foundation::Value(foundation::Date(*seconds));
    }
    if (key == "$url") {
      auto url = foundation::URL::fromString(object.getString(key).value_or(""));
      if (!url) return std::nullopt;
      return foundation::Value(*url);
    }
    if (key == "$data") {
      auto bytes = object.getArray(key);
      if (!bytes) return std::nullopt;
      foundation::Data data;
      for (const auto& byte : *bytes) {
        auto number = byte.asInteger();
        // Tested before the cast, which would turn 256 into 0.
        if (!number || *number < 0 || *number > 255) return std::nullopt;
        data.push_back(static_cast<std::uint8_t>(*number));
      }
      return foundation::Value(std::move(data));
    }
  }
  foundation::Dictionary out;
  for (std::size_t i = 0; i < object.size(); ++i) {
    const std::string& key = object.keys()[i];
    // encodeValue gives no dictionary key a single leading "$", so this is an unknown tag or a tag
    // beside other keys, as in {"$date": 1, "a": 2}. Such an object is refused rather than read as
    // a dictionary.
    if (key.rfind('$', 0) == 0 && key.rfind("$$", 0) != 0) return std::nullopt;
    auto decoded = decodeValue(object.valueAt(i));
    if (!decoded) return std::nullopt;
    // Takes off the one "$" that encoding added: "$$a" becomes "$a", and "a" stays as it is.
    out[key.rfind('$', 0) == 0 ? key.substr(1) : key] = std::move(*decoded);
  }
  return foundation::Value(std::move(out));
}

// Fields that are not set are left out, so an hour that is not set stays distinct from hour 0.
JsonValue encodeComponents(const foundation::DateComponents& c) {
  JsonObject out;
  auto add = [&](const char* name, const std::optional<std::int64_t>& value) {
    if (value) out.set(name, JsonObject{{"$int", std::to_string(*value)}});
  };
  add("year", c.year);
  add("month", c.month);
  add("day", c.day);
  add("hour", c.hour);
  add("minute", c.minute);
  add("second", c.second);
  add("weekday", c.weekday);
  return out;
}

std::optional<foundation::DateComponents> decodeComponents(const JsonObject& json) {
  foundation::DateComponents c;
  // Each name is paired with a pointer to its field in c, so the loop fills c directly. The names
  // must match those in encodeComponents; a missing one leaves its field unset.
  for (auto [name, field] : {std::pair{"year", &c.year}, {"month", &c.month}, {"day", &c.day}, {"hour", &c.hour},
                             {"minute", &c.minute}, {"second", &c.second}, {"weekday", &c.weekday}}) {
    const JsonValue* value = json.find(name);
    if (!value) continue;
    auto decoded = decodeValue(*value);
    // A plain {"hour": 9} decodes to a real and is refused; the stored form is {"hour": {"$int":
    // "9"}}.
    if (!decoded || !decoded->integer()) return std::nullopt;
    *field = *decoded->integer();
  }
  return c;
}

JsonValue encodeTrigger(const std::shared_ptr<const NotificationTrigger>& trigger) {
  // Written as null rather than left out, because decodeRequest refuses a request without a
  // "trigger" key.
  if (!trigger) return nullptr;
  if (auto interval = std::dynamic_pointer_cast<const TimeIntervalNotificationTrigger>(trigger)) {
    return JsonObject{{"kind", "timeInterval"}, {"timeInterval", interval->timeInterval()}, {"repeats", trigger->repeats()}};
  }
  auto calendar = std::dynamic_pointer_cast<const CalendarNotificationTrigger>(trigger);
  return JsonObject{{"kind", "calendar"},
                    {"dateComponents", calendar ? encodeComponents(calendar->dateComponents()) : JsonObject{}},
                    {"repeats", trigger->repeats()}};
}

// Nothing at all for a malformed trigger; a present null for "no trigger".
std::optional<std::shared_ptr<const NotificationTrigger>> decodeTrigger(const JsonValue& json) {
  // This optional holds a null pointer, which is not the same as the nullopt returned for a
  // malformed trigger.
  if (json.isNull()) return std::shared_ptr<const NotificationTrigger>();
  const JsonObject* object = json.asObject();
  if (!object) return std::nullopt;
  const auto kind = object->getString("kind");
  const bool repeats = object->getBool("repeats").value_or(false);
  try {
    if (kind == "timeInterval") {
      auto interval = object->getDouble("timeInterval");
      if (!interval) return std::nullopt;
      return std::shared_ptr<const NotificationTrigger>(TimeIntervalNotificationTrigger::make(*interval, repeats));
    }
    if (kind == "calendar") {
      auto components = decodeComponents(object->getObject("dateComponents").value_or(JsonObject{}));
      if (!components) return std::nullopt;
      return std::shared_ptr<const NotificationTrigger>(CalendarNotificationTrigger::make(*components, repeats));
    }
  } catch (const UserNotificationsError&) {
  }
  // Reached with a missing or unknown kind, and when make throws a UserNotificationsError for the
  // values it was given.
  return std::nullopt;
}

JsonValue encodeContent(const NotificationContent& content) {
  JsonArray attachments;
  for (const auto& attachment : content.attachments) {
    attachments.emplace_back(JsonObject{{"identifier", attachment.identifier()},
                                        {"url", attachment.url().absoluteString()},
                                        {"type", attachment.type()},
                                        {"options", encodeValue(attachment.options())}});
  }
  // The interruption level is stored as the number of its enumerator, so renumbering the enum
  // would change what stored requests mean.
  JsonObject out{{"title", content.title},
                 {"subtitle", content.subtitle},
                 {"body", content.body},
                 {"userInfo", encodeValue(content.userInfo)},
                 {"categoryIdentifier", content.categoryIdentifier},
                 {"threadIdentifier", content.threadIdentifier},
                 {"relevanceScore", content.relevanceScore},
                 {"interruptionLevel", static_cast<int>(content.interruptionLevel)},
                 {"attachments", std::move(attachments)}};
  // Sound and badge get a key only when they are set, so a badge of 0 stays distinct from no
  // badge.
  if (content.sound) out.set("sound", content.sound->name());
  if (content.badge) out.set("badge", JsonObject{{"$int", std::to_string(*content.badge)}});
  return out;
}

// Missing texts become empty, a missing relevance score 0 and a missing interruption level 1. User
// info that is not a dictionary, a level outside 0 to 3, a badge that is not an integer or an
// attachment that cannot be read fails the whole content.
std::optional<NotificationContent> decodeContent(const JsonObject& json) {
  NotificationContent content;
  content.title = json.getString("title").value_or("");
  content.subtitle = json.getString("subtitle").value_or("");
  content.body = json.getString("body").value_or("");
  // Missing user info counts as an empty dictionary. User info that is present may still decode to
  // something else, such as an integer from a "$int" object, so the kind is tested next.
  auto userInfo = decodeValue(json.find("userInfo") ? *json.find("userInfo") : JsonValue(JsonObject{}));
  if (!userInfo || !userInfo->dictionary()) return std::nullopt;
  content.userInfo = *userInfo->dictionary();
  content.categoryIdentifier = json.getString("categoryIdentifier").value_or("");
  content.threadIdentifier = json.getString("threadIdentifier").value_or("");
  content.relevanceScore = json.getDouble("relevanceScore").value_or(0);
  const auto level = json.getInt("interruptionLevel").value_or(1);
  // Tested before the cast, so that no number without an enumerator gets into the content.
  if (level < 0 || level > 3) return std::nullopt;
  content.interruptionLevel = static_cast<InterruptionLevel>(level);
  if (auto sound = json.getString("sound")) content.sound = NotificationSound::named(*sound);
  if (const JsonValue* badge = json.find("badge")) {
    auto decoded = decodeValue(*badge);
    if (!decoded || !decoded->integer()) return std::nullopt;
    content.badge = *decoded->integer();
  }
  for (const auto& element : json.getArray("attachments").value_or(JsonArray{})) {
    const JsonObject* attachment = element.asObject();
    if (!attachment) return std::nullopt;
    auto url = foundation::URL::fromString(attachment->getString("url").value_or(""));
    auto options = decodeValue(attachment->find("options") ? *attachment->find("options") : JsonValue(JsonObject{}));
    // One bad attachment fails the request; it is not dropped while the rest is kept.
    if (!url || !options || !options->dictionary()) return std::nullopt;
    content.attachments.push_back(NotificationAttachment::restore(attachment->getString("identifier").value_or(""), *url,
                                                                  attachment->getString("type").value_or(""),
                                                                  *options->dictionary()));
  }
  return content;
}

}  // namespace

std::string encodeRequest(const NotificationRequest& request) {
  return json::toJsonText(JsonObject{{"identifier", request.identifier()},
                                     {"content", encodeContent(request.content())},
                                     {"trigger", encodeTrigger(request.trigger())}});
}

// Text that is not JSON, or is JSON but not an object, gives no request, as does a missing
// identifier, content or trigger key.
std::optional<NotificationRequest> decodeRequest(const std::string& text) {
  const auto json = json::parseJson(text);
  // object and triggerJson point into json, so json has to stay alive until the trigger is
  // decoded.
  const JsonObject* object = json ? json->asObject() : nullptr;
  if (!object) return std::nullopt;
  const auto identifier = object->getString("identifier");
  const auto contentJson = object->getObject("content");
  const JsonValue* triggerJson = object->find("trigger");
  if (!identifier || !contentJson || !triggerJson) return std::nullopt;
  auto content = decodeContent(*contentJson);
  auto trigger = decodeTrigger(*triggerJson);
  // Only the outer optional of the trigger is tested: a null pointer inside it passes and means
  // that the request has no trigger.
  if (!content || !trigger) return std::nullopt;
  return NotificationRequest(*identifier, std::move(*content), std::move(*trigger));
}

}  // namespace tideway::platform::usernotifications::embedded
