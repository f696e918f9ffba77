/*
 * Turns a notification into the arguments of a Notify call, fitted to the service's capabilities.
 * makeNotifyMessage goes through the category's actions first, because the one it picks for the
 * inline reply decides which reply hints hintsOf adds; body, actions and hints then end up in one
 * variant. Nothing is sent here and no notification is remembered between calls: the identifier
 * behind the reply field travels back with the arguments, so a later reply can be matched to its
 * action.
 */
#include "platform/usernotifications/desktop/NotifyMessage.hpp"

#include <array>
#include <filesystem>

#include "platform/foundation/Bundle.hpp"

namespace tideway::platform::usernotifications::desktop {

namespace fs = std::filesystem;

namespace {

// The freedesktop sound theme's name for a new message: what "the default sound" is on a desktop.
constexpr const char* kDefaultSoundName = "message-new-instant";

// The notification types the desktop knows; an application's own ones start with "x-".
constexpr std::array kStandardCategories = {
    "call", "call.ended", "call.incoming", "call.unanswered", "device", "device.added", "device.error",
    "device.removed", "email", "email.arrived", "email.bounced", "im", "im.error", "im.received", "network",
    "network.connected", "network.disconnected", "network.error", "presence", "presence.offline",
    "presence.online", "transfer", "transfer.complete", "transfer.error"};

bool isDesktopCategory(const std::string& identifier) {
  // The size check turns away a bare "x-". "x-chat" passes, while "chat" is in neither group and
  // gets no category hint.
  if (identifier.rfind("x-", 0) == 0 && identifier.size() > 2) return true;
  for (const char* standard : kStandardCategories) {
    if (identifier == standard) return true;
  }
  return false;
}

// 0 low, 1 normal, 2 critical.
guchar urgencyOf(InterruptionLevel level) {
  switch (level) {
    case InterruptionLevel::passive: return 0;
    case InterruptionLevel::active: return 1;
    case InterruptionLevel::timeSensitive:
    case InterruptionLevel::critical: return 2;
  }
  return 1;
}

// A sound file the application ships (found in its resources) plays as that file; "default" and any
// other name as a sound of the desktop's theme.
void addSound(GVariantBuilder& hints, const NotificationSound& sound) {
  const std::string& name = sound.name();
  if (name != "default" && fs::path(name).has_extension()) {
    std::error_code failure;
    const fs::path resources = foundation::Bundle::main().resourcePath();
    const fs::path file = fs::path(name).is_absolute() ? fs::path(name) : resources / name;
    // The error code overload answers false for a file that cannot be examined instead of
    // throwing, so such a name falls through to the theme. Without a resource path even an
    // absolute name falls through.
    if (!resources.empty() && fs::is_regular_file(file, failure)) {
      g_variant_builder_add(&hints, "{sv}", "sound-file", g_variant_new_string(file.c_str()));
      return;
    }
  }
  // "bell" is sent as it stands; "chime.wav" with no file behind it becomes the default sound.
  const bool themed = name != "default" && !fs::path(name).has_extension() && name.find('/') == std::string::npos;
  g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(themed ? name.c_str() : kDefaultSoundName));
}

const NotificationAttachment* firstImage(const NotificationContent& content) {
  for (const auto& attachment : content.attachments) {
    if (attachment.type() == "image") return &attachment;
  }
  return nullptr;
}

GVariant* hintsOf(const NotificationContent& content, PresentationOptions options,
                  const ApplicationIdentity& application, const NotificationAction* inlineReply) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!application.desktopEntry.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(application.desktopEntry.c_str()));
  }
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(urgencyOf(content.interruptionLevel)));
  if (isDesktopCategory(content.categoryIdentifier)) {
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string(content.categoryIdentifier.c_str()));
  }
  if ((options & kPresentationSound) && content.sound) {
    addSound(hints, *content.sound);
  } else {
    // Without this hint the service could play a sound of its own.
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  }
  if (const auto* image = firstImage(content)) {
    g_variant_builder_add(&hints, "{sv}", "image-path", g_variant_new_string(image->url().absoluteString().c_str()));
  }
  // Banner alone gives transient; banner with list does not, since the notification has to stay in
  // the service's list.
  if ((options & kPresentationBanner) && !(options & kPresentationList)) {
    g_variant_builder_add(&hints, "{sv}", "transient", g_variant_new_boolean(TRUE));
  }
  if (inlineReply) {
    // textInput is read unchecked: makeNotifyMessage passes only an action that has one.
    const auto& field = *inlineReply->textInput;
    g_variant_builder_add(&hints, "{sv}", "x-kde-reply-placeholder-text", g_variant_new_string(field.placeholder.c_str()));
    g_variant_builder_add(&hints, "{sv}", "x-kde-reply-submit-button-text",
                          g_variant_new_string(field.buttonTitle.c_str()));
  }
  return g_variant_builder_end(&hints);
}

}  // namespace

std::string bodyText(const std::string& body, const Capabilities& capabilities) {
  // A service that does not read markup would show the escapes themselves, such as "&amp;" for
  // "&".
  if (!capabilities.count("body-markup")) return body;
  gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
  std::string text = escaped;
  g_free(escaped);
  return text;
}

NotifyMessage makeNotifyMessage(const Notification& notification, PresentationOptions options,
                                const NotificationCategory* category, const Capabilities& capabilities,
                                const ApplicationIdentity& application, std::uint32_t replacesId) {
  const auto& content = notification.request().content();
  NotifyMessage message;
  const NotificationAction* inlineReply = nullptr;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (capabilities.count("actions")) {
    // The array is flat, key then label: "default", "Open", "mute", "Mute". A key pushed without
    // its label would shift the pairs after it.
    g_variant_builder_add(&actions, "s", kDefaultActionKey);
    g_variant_builder_add(&actions, "s", "Open");
    static const std::vector<NotificationAction> kNoActions;
    // The category's own actions (the field found here is one of them, so no copy may stand in).
    for (const auto& action : category ? category->actions : kNoActions) {
      // The reply field has one fixed key, so only the first text action can take it. With "reply"
      // and "quote" both taking text, the keys are "inline-reply" and "quote"; without the
      // capability both stay plain buttons.
      if (action.textInput && !inlineReply && capabilities.count("inline-reply")) {
        inlineReply = &action;
        message.inlineReplyAction = action.identifier;
        g_variant_builder_add(&actions, "s", kInlineReplyActionKey);
      } else {
        g_variant_builder_add(&actions, "s", action.identifier.c_str());
      }
      g_variant_builder_add(&actions, "s", action.title.c_str());
    }
  }
  const std::string body = bodyText(content.body, capabilities);
  // The variants passed for @as and @a{sv} are floating and are taken over by the tuple, which is
  // floating in turn, so the caller has to sink or consume it. A replacesId of 0 asks for a new
  // notification, and -1 leaves the expiry to the service.
  message.arguments = g_variant_new("(susss@as@a{sv}i)", application.name.c_str(), replacesId, application.icon.c_str(),
                                    content.title.c_str(), body.c_str(), g_variant_builder_end(&actions),
                                    hintsOf(content, options, application, inlineReply), -1);
  return message;
}

}  // namespace tideway::platform::usernotifications::desktop
