#include "platform/usernotifications/NotificationContent.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Bundle.hpp"

namespace tideway::platform::usernotifications {

namespace fs = std::filesystem;

namespace {

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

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

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> filePath(const foundation::URL& url) {
  const std::string& text = url.absoluteString();
  if (!url.isFileURL()) return std::nullopt;
  std::string rest = text.substr(text.find(':') + 1);
  if (rest.rfind("//", 0) == 0) {
    rest = rest.substr(2);
    const auto slash = rest.find('/');
    const std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest = slash == std::string::npos ? "/" : rest.substr(slash);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
      path.push_back(static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2])));
      i += 2;
    } else {
      path.push_back(rest[i]);
    }
  }
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

foundation::URL fileURL(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string text = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      text.push_back(static_cast<char>(c));
    } else {
      text.push_back('%');
      text.push_back(hex[c >> 4]);
      text.push_back(hex[c & 15]);
    }
  }
  return *foundation::URL::fromString(text);
}

NotificationAttachment NotificationAttachment::make(std::string identifier, const foundation::URL& url,
                                                    foundation::Dictionary options) {
  const auto path = filePath(url);
  std::error_code error;
  if (!path || !fs::is_regular_file(*path, error) || !std::ifstream(*path).good()) {
    throw UserNotificationsError(UserNotificationsError::Code::attachmentInvalidURL,
                                 "The attachment's file could not be read: " + url.absoluteString());
  }
  std::string type;
  if (auto hint = options.find(kAttachmentOptionsTypeHintKey); hint != options.end() && hint->second.string()) {
    type = *hint->second.string();
  } else {
    std::string extension = fs::path(*path).extension().string();
    if (!extension.empty()) extension = lowercased(extension.substr(1));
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
