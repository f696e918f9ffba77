/*
 * Prepares the attachments and the sound of a notification from what the web application names.
 * makeAttachments takes each entry through makeAttachmentUrl, which maps its URL to a readable
 * local file, and makeAttachmentOptions, then builds the platform object. resolveSound stands
 * apart: it looks through the bundle's sound folders and falls back to the name as given.
 * Attachment problems end in an exception, whereas a sound that is not found does not.
 */
#include "notifications/NotificationAttachments.hpp"

#include <algorithm>
#include <filesystem>
#include <regex>

#include "notifications/LocalNotificationsError.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/FileScope.hpp"

namespace tideway::notifications {

namespace fs = std::filesystem;
namespace foundation = platform::foundation;
namespace un = platform::usernotifications;
using json::JsonObject;
using Case = LocalNotificationError::Case;

namespace {

// The key read from the JSON options, then the platform key its text is stored under.
constexpr std::pair<const char*, const char*> kAttachmentOptionKeys[] = {
    {"iosUNNotificationAttachmentOptionsTypeHintKey", un::kAttachmentOptionsTypeHintKey},
    {"iosUNNotificationAttachmentOptionsThumbnailHiddenKey", un::kAttachmentOptionsThumbnailHiddenKey},
    {"iosUNNotificationAttachmentOptionsThumbnailClippingRectKey", un::kAttachmentOptionsThumbnailClippingRectKey},
    {"iosUNNotificationAttachmentOptionsThumbnailTimeKey", un::kAttachmentOptionsThumbnailTimeKey},
};

constexpr const char* kSoundFolders[] = {"www", "public"};

// A pattern that matches `text` literally.
std::string escapedPattern(const std::string& text) {
  // Each of these has a meaning in a regular expression, so "a.b" becomes "a\.b" and its dot no
  // longer matches just anything.
  static const std::string special = R"(\^$.|?*+()[]{}/)";
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The names directly inside `folder`, or nothing when it cannot be listed.
std::optional<std::vector<std::string>> entryNames(const fs::path& folder) {
  // With the error code, a folder that is missing or cannot be opened yields nothing here instead
  // of an exception.
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting makes resolveSound pick the same file when several
  // copies match.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<un::NotificationAttachment> makeAttachments(const std::vector<JsonObject>& attachments,
                                                        const host::HostBridge* bridge) {
  std::vector<un::NotificationAttachment> made;
  for (const auto& attachment : attachments) {
    const auto identifier = attachment.getString("id");
    if (!identifier) throw LocalNotificationError(Case::attachmentNoId);
    const auto url = attachment.getString("url");
    if (!url) throw LocalNotificationError(Case::attachmentNoUrl);
    const auto fileUrl = makeAttachmentUrl(*url, bridge);
    if (!fileUrl) throw LocalNotificationError::attachmentFileNotFound(*url);
    auto options = makeAttachmentOptions(attachment.getObject("options").value_or(JsonObject{}));
    // The platform's own error is translated, keeping its description, so that the documented
    // LocalNotificationError is what the caller sees.
    try {
      made.push_back(un::NotificationAttachment::make(*identifier, *fileUrl, std::move(options)));
    } catch (const un::UserNotificationsError& error) {
      throw LocalNotificationError::attachmentUnableToCreate(error.description());
    }
  }
  return made;
}

// Only a file the application may read is handed to the notification center, whichever bridge mapped it.
std::optional<foundation::URL> makeAttachmentUrl(const std::string& url, const host::HostBridge* bridge) {
  const auto parsed = foundation::URL::fromString(url);
  // A null bridge or an unparsable URL ends up as attachmentFileNotFound in makeAttachments.
  if (!parsed || !bridge) return std::nullopt;
  auto file = bridge->localURL(*parsed);
  if (!file || !foundation::FileScope::current().locate(file->path(), foundation::FileAccess::read)) return std::nullopt;
  return file;
}

foundation::Dictionary makeAttachmentOptions(const JsonObject& options) {
  foundation::Dictionary out;
  for (const auto& [key, platformKey] : kAttachmentOptionKeys) {
    if (auto text = options.getString(key)) out[platformKey] = *text;
  }
  return out;
}

un::NotificationSound resolveSound(const std::string& name) {
  // Only the part after the last slash is searched for a dot, so the one in "v1.2/ding" is not
  // taken for an extension.
  const std::string lastComponent = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  const auto dot = lastComponent.rfind('.');
  // A leading dot does not start an extension: ".wav" has none, and neither has "ding.", so both
  // go to the platform unchanged.
  const std::string extension = dot == std::string::npos || dot == 0 ? "" : lastComponent.substr(dot + 1);
  const std::string resources = foundation::Bundle::main().resourcePath();
  if (extension.empty() || resources.empty()) return un::NotificationSound::named(name);
  // Drops the extension and its dot: "ding.wav" keeps 8 - 3 - 1 = 4 characters, "ding".
  const std::string base = name.substr(0, name.size() - extension.size() - 1);

  // An exact name beats a copy within one folder, but a copy in "www" is taken before an exact
  // name in "public".
  for (const char* folder : kSoundFolders) {
    const auto names = entryNames(fs::path(resources) / folder);
    if (!names) continue;
    const std::string exact = base + "." + extension;
    if (std::find(names->begin(), names->end(), exact) != names->end()) {
      return un::NotificationSound::named(std::string(folder) + "/" + exact);
    }
    try {
      // For "ding.wav" this is ^ding__.+\.wav$, which matches "Ding__a1.WAV" as case is ignored,
      // but not "ding__.wav", since .+ needs a character. The exact comparison above does respect
      // case.
      const std::regex pattern("^" + escapedPattern(base) + "__.+\\." + escapedPattern(extension) + "$",
                               std::regex::ECMAScript | std::regex::icase);
      for (const auto& candidate : *names) {
        if (std::regex_search(candidate, pattern)) return un::NotificationSound::named(std::string(folder) + "/" + candidate);
      }
    } catch (const std::regex_error&) {
    }
  }
  return un::NotificationSound::named(name);
}

}  // namespace tideway::notifications
