#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/HostBridge.hpp"
#include "json/Json.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/usernotifications/NotificationContent.hpp"

namespace tideway::notifications {

// The attachments of one notification, in order. The first that cannot be made ends it: throws
// LocalNotificationError (attachmentNoId, attachmentNoUrl, attachmentFileNotFound,
// attachmentUnableToCreate).
std::vector<platform::usernotifications::NotificationAttachment> makeAttachments(
    const std::vector<json::JsonObject>& attachments, const host::HostBridge* bridge);

// The local file a web URL of the application stands for; none without a bridge or such a file, and none
// outside the application's file scope.
std::optional<platform::foundation::URL> makeAttachmentUrl(const std::string& url, const host::HostBridge* bridge);

// The attachment options given as text, under the platform's keys.
platform::foundation::Dictionary makeAttachmentOptions(const json::JsonObject& options);

// The sound named `name`, found in the bundle's "www" or "public" folder when it is there (also as a
// build step's copy "<base>__<anything>.<ext>"), else the platform's sound of that name.
platform::usernotifications::NotificationSound resolveSound(const std::string& name);

}  // namespace tideway::notifications
