#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"

namespace tideway::platform::usernotifications {

// A failure the notification center reports (or throws, where a value cannot be made).
class UserNotificationsError : public std::runtime_error {
 public:
  enum class Code {
    notificationsNotAllowed,
    attachmentInvalidURL,
    attachmentUnrecognizedType,
    attachmentMoveIntoDataStoreFailed,
    invalidTrigger,
    storeFailed,
    authorizationFailed,
  };
  UserNotificationsError(Code code, const std::string& description) : std::runtime_error(description), code_(code) {}
  Code code() const { return code_; }
  std::string description() const { return what(); }

 private:
  Code code_;
};

// The sound played with a notification: a named sound file, looked up by the platform when the
// notification is presented.
class NotificationSound {
 public:
  static NotificationSound named(std::string name) { return NotificationSound(std::move(name)); }
  static NotificationSound defaultSound() { return NotificationSound("default"); }
  const std::string& name() const { return name_; }
  friend bool operator==(const NotificationSound&, const NotificationSound&) = default;

 private:
  explicit NotificationSound(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

inline constexpr const char* kAttachmentOptionsTypeHintKey = "UNNotificationAttachmentOptionsTypeHintKey";
inline constexpr const char* kAttachmentOptionsThumbnailHiddenKey = "UNNotificationAttachmentOptionsThumbnailHiddenKey";
inline constexpr const char* kAttachmentOptionsThumbnailClippingRectKey =
    "UNNotificationAttachmentOptionsThumbnailClippingRectKey";
inline constexpr const char* kAttachmentOptionsThumbnailTimeKey = "UNNotificationAttachmentOptionsThumbnailTimeKey";

// A file shown with a notification (an image, a sound, a video). The center copies the file into its
// own store when the request is added.
class NotificationAttachment {
 public:
  // Throws UserNotificationsError when the URL is not a readable file, or the file's type is not one a
  // notification can show (unless the options give a type hint).
  static NotificationAttachment make(std::string identifier, const foundation::URL& url,
                                     foundation::Dictionary options);

  const std::string& identifier() const { return identifier_; }
  const foundation::URL& url() const { return url_; }
  const std::string& type() const { return type_; }  // "image", "audio", "video" or the type hint
  const foundation::Dictionary& options() const { return options_; }

  // The same attachment, kept in another file (the center's copy).
  NotificationAttachment withURL(foundation::URL url) const;
  // Without checks: for attachments the center reads back from its own store.
  static NotificationAttachment restore(std::string identifier, foundation::URL url, std::string type,
                                        foundation::Dictionary options);

 private:
  NotificationAttachment(std::string identifier, foundation::URL url, std::string type, foundation::Dictionary options)
      : identifier_(std::move(identifier)), url_(std::move(url)), type_(std::move(type)), options_(std::move(options)) {}
  std::string identifier_;
  foundation::URL url_;
  std::string type_;
  foundation::Dictionary options_;
};

// The local path a file URL names (percent escapes decoded); nothing for other URLs and for files on
// another host.
std::optional<std::string> filePath(const foundation::URL& url);

enum class InterruptionLevel { passive = 0, active = 1, timeSensitive = 2, critical = 3 };

// What a notification shows. A request keeps its own copy, so the content a caller builds and goes on
// changing never changes a request already made from it.
struct NotificationContent {
  std::string title;
  std::string subtitle;
  std::string body;
  foundation::Dictionary userInfo;
  std::string categoryIdentifier;
  std::string threadIdentifier;
  double relevanceScore = 0;
  InterruptionLevel interruptionLevel = InterruptionLevel::active;
  std::optional<NotificationSound> sound;
  std::optional<std::int64_t> badge;
  std::vector<NotificationAttachment> attachments;
};
using MutableNotificationContent = NotificationContent;

// The text of the application's string tables for `key` in the preferred localization; the key itself
// when no table holds it.
std::string localizedUserNotificationString(const std::string& key);

}  // namespace tideway::platform::usernotifications
