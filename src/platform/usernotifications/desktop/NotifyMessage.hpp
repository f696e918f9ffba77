#pragma once

#include <glib.h>

#include <cstdint>
#include <set>
#include <string>

#include "platform/usernotifications/NotificationCategory.hpp"
#include "platform/usernotifications/NotificationCenterDelegate.hpp"
#include "platform/usernotifications/NotificationRequest.hpp"

namespace tideway::platform::usernotifications::desktop {

// What the notification service says it can do (GetCapabilities), read once per start of the service.
using Capabilities = std::set<std::string>;

// The application as the notification service shows it.
struct ApplicationIdentity {
  std::string name;          // app_name
  std::string icon;          // app_icon: an icon name or a file path
  std::string desktopEntry;  // the desktop entry's name without ".desktop" (the application id)
};

// The action key of the tap on a notification itself, and of a text field where the service has one.
inline constexpr const char* kDefaultActionKey = "default";
inline constexpr const char* kInlineReplyActionKey = "inline-reply";

// A Notify call as sent, and which of the category's actions the inline reply field stands for (none
// when there is no field).
struct NotifyMessage {
  GVariant* arguments = nullptr;  // floating: (susssasa{sv}i)
  std::string inlineReplyAction;
};

// The Notify call that shows a delivered notification: title and body (escaped when the service reads
// markup), the category's actions as key/label pairs after "default", the first text-input action as
// the service's inline reply where it has one, and the hints the content maps to (sound, image,
// desktop entry, urgency, category). `options` are the presentation options in force: without sound
// the notification is silent; a banner that stays out of the list is transient.
NotifyMessage makeNotifyMessage(const Notification& notification, PresentationOptions options,
                                const NotificationCategory* category, const Capabilities& capabilities,
                                const ApplicationIdentity& application, std::uint32_t replacesId);

// The body as the service shows it: markup characters escaped when it reads markup.
std::string bodyText(const std::string& body, const Capabilities& capabilities);

}  // namespace tideway::platform::usernotifications::desktop
