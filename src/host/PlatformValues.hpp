#pragma once

#include <optional>

#include "json/Json.hpp"
#include "platform/foundation/Value.hpp"

namespace tideway::host {

// JSON into a platform value: objects become dictionaries, numbers that are integral become integers,
// dates stay dates.
platform::foundation::Value toPlatformValue(const json::JsonValue& value);
platform::foundation::Dictionary toPlatformDictionary(const json::JsonObject& object);

// The host's coercion of a platform dictionary into JSON, with dates kept as date values and URLs as
// their absolute text. Nothing when a value has no JSON form (data, say). Keys come out sorted.
std::optional<json::JsonObject> toJsonObject(const platform::foundation::Dictionary& dictionary);
std::optional<json::JsonValue> toJsonValue(const platform::foundation::Value& value);

}  // namespace tideway::host
