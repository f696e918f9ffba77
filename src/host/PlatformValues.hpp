#pragma once

#include <optional>

#include "host/Json.hpp"
#include "platform/foundation/Value.hpp"

namespace tideway::host {

// JSON into a platform value: objects become dictionaries, numbers that are integral become integers,
// dates stay dates.
platform::foundation::Value toPlatformValue(const JsonValue& value);
platform::foundation::Dictionary toPlatformDictionary(const JsonObject& object);

// The host's coercion of a platform dictionary into JSON, with dates kept as date values and URLs as
// their absolute text. Nothing when a value has no JSON form (data, say). Keys come out sorted.
std::optional<JsonObject> toJsonObject(const platform::foundation::Dictionary& dictionary);
std::optional<JsonValue> toJsonValue(const platform::foundation::Value& value);

}  // namespace tideway::host
