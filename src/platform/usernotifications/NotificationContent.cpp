/*
 * Checks files meant for notifications and sorts them into image, audio or video. An attachment is
 * built only after its URL has become a local path, the file has opened for reading and a type has
 * come from the options' hint or the extension; a failed step throws first. Copies and restored
 * attachments go straight to the private constructor, so their type is carried along and not
 * worked out again.
 */
#include "platform/usernotifications/NotificationContent.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/foundation/ASCIICase.hpp"
#include "platform/foundation/Bundle.hpp"

namespace tideway::platform::usernotifications {

namespace fs = std::filesystem;

namespace {

// The kinds of file a notification can show, by extension.
std::optional<std::string> typeOfExtension(const std::string& extension) {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> kinds = {
      {"image", {"jpg", "jpeg", "png", "gif", "heic", "webp"}},
      {"audio", {"aif", "aiff", "wav", "mp3", "m4a", "ogg", "oga"}},
      {"video", {"mpg", "mpeg", "mp4", "m4v", "avi", "mov", "webm"}},
  };
  for (const auto& [kind, extensions] : kinds) {
    if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) return kind;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> filePath(const foundation::URL& url) {
  if (!url.isFileURL()) return std::nullopt;
  // An empty host and "localhost" both mean this machine.
  if (const std::string host = url.host(); !host.empty() && host != "localhost") return std::nullopt;
  std::string path = url.path();
  // A zero byte would end the path early in C file calls, which would then open a different file
  // from the one named.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

NotificationAttachment NotificationAttachment::make(std::string identifier, const foundation::URL& url,
                                                    foundation::Dictionary options) {
  const auto path = filePath(url);
  std::error_code error;
  // The error_code overload makes a failed lookup return false instead of throwing its own
  // exception type. The trial open then catches files that exist but cannot be read.
  if (!path || !fs::is_regular_file(*path, error) || !std::ifstream(*path).good()) {
    throw UserNotificationsError(UserNotificationsError::Code::attachmentInvalidURL,
                                 "The attachment's file could not be read: " + url.absoluteString());
  }
  std::string type;
  // A string hint is taken as it is, without checking it against the known kinds. A hint of
  // another type is ignored, and the extension decides.
  if (auto hint = options.find(kAttachmentOptionsTypeHintKey); hint != options.end() && hint->second.string()) {
    type = *hint->second.string();
  } else {
    std::string extension = fs::path(*path).extension().string();
    // "/tmp/Photo.JPG" gives ".JPG", then "jpg", then "image". A name without an extension stays
    // empty and matches no kind.
    if (!extension.empty()) extension = foundation::asciiLowercased(extension.substr(1));
    auto kind = typeOfExtension(extension);
    if (!kind) {
      throw UserNotificationsError(UserNotificationsError::Code::attachmentUnrecognizedType,
                                   "The attachment's type is not supported: " + url.absoluteString());
    }
    type = *kind;
  }
  return NotificationAttachment(std::move(identifier), url, std::move(type), std::move(options));
}

NotificationAttachment NotificationAttachment::withURL(foundation::URL url) const {
  return NotificationAttachment(identifier_, std::move(url), type_, options_);
}

NotificationAttachment NotificationAttachment::restore(std::string identifier, foundation::URL url, std::string type,
                                                       foundation::Dictionary options) {
  return NotificationAttachment(std::move(identifier), std::move(url), std::move(type), std::move(options));
}

std::string localizedUserNotificationString(const std::string& key) {
  return foundation::Bundle::main().localizedString(key).value_or(key);
}

}  // namespace tideway::platform::usernotifications
