#pragma once

#include <optional>
#include <string>

#include "platform/usernotifications/NotificationRequest.hpp"

namespace tideway::platform::usernotifications::embedded {

// The stored form of a request (JSON text): content with its user info (dates, data and URLs kept),
// attachments and trigger. decodeRequest gives nothing for text that is not such a form.
std::string encodeRequest(const NotificationRequest& request);
std::optional<NotificationRequest> decodeRequest(const std::string& text);

}  // namespace tideway::platform::usernotifications::embedded
