#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "json/Json.hpp"
#include "platform/foundation/Calendar.hpp"
#include "platform/usernotifications/NotificationTrigger.hpp"

namespace tideway::notifications {

// The shortest repeat interval, in seconds.
inline constexpr double kMinimumRepeatInterval = 60;

// The trigger a notification's "schedule" asks for: "at" (a date value) first, then "on", then
// "every"; none means it is delivered at once. Throws LocalNotificationError
// (triggerRepeatIntervalTooShort; triggerConstructionFailed for a "count" no calendar step can be
// formed from).
std::shared_ptr<const platform::usernotifications::NotificationTrigger> handleScheduledNotification(
    const json::JsonObject& schedule);

// The "on" object's integral fields as date components; the rest stay unset.
platform::foundation::DateComponents getDateComponents(const json::JsonObject& on);

// From now to now plus `count` repeat units; none for a unit outside the table. Throws
// LocalNotificationError (triggerConstructionFailed) for a negative count or an end that cannot be
// formed.
std::optional<platform::foundation::DateInterval> getRepeatDateInterval(const std::string& every, std::int64_t count);

}  // namespace tideway::notifications
