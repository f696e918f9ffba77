#include "platform/usernotifications/embedded/AttachmentFolders.hpp"

#include <cctype>

#include "platform/foundation/URL.hpp"

namespace tideway::platform::usernotifications::embedded {

namespace fs = std::filesystem;
using Error = UserNotificationsError;

namespace {

// The file name a copy gets: its position and the original's extension, nothing the original's name
// could smuggle in.
std::string copyName(std::size_t index, const fs::path& source) {
  std::string extension;
  for (char c : source.extension().string()) {
    if (std::isalnum(static_cast<unsigned char>(c))) extension.push_back(c);
  }
  return std::to_string(index) + (extension.empty() ? "" : "." + extension);
}

}  // namespace

std::pair<NotificationRequest, std::string> AttachmentFolders::copyAttachments(const NotificationRequest& request,
                                                                              std::int64_t number) {
  const std::string folder = "a" + std::to_string(number);
  const fs::path directory = directory_ / folder;
  std::error_code error;
  fs::remove_all(directory, error);
  fs::create_directories(directory, error);
  NotificationContent content = request.content();
  for (std::size_t i = 0; i < content.attachments.size() && !error; ++i) {
    auto& attachment = content.attachments[i];
    const auto source = filePath(attachment.url());
    if (!source) {
      error = std::make_error_code(std::errc::no_such_file_or_directory);
      break;
    }
    const fs::path target = directory / copyName(i, *source);
    fs::copy_file(*source, target, fs::copy_options::overwrite_existing, error);
    attachment = attachment.withURL(foundation::URL::fileURLWithPath(target.string()));
  }
  if (error) {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
    throw Error(Error::Code::attachmentMoveIntoDataStoreFailed,
                "The attachment's file could not be copied into the notification store: " + error.message());
  }
  return {NotificationRequest(request.identifier(), std::move(content), request.trigger()), folder};
}

void AttachmentFolders::acquire(const std::string& folder) {
  if (!folder.empty()) ++uses_[folder];
}

void AttachmentFolders::release(const std::string& folder) {
  if (folder.empty()) return;
  auto uses = uses_.find(folder);
  if (uses == uses_.end() || --uses->second > 0) return;
  uses_.erase(uses);
  unused_.push_back(folder);
}

void AttachmentFolders::forgetUses() {
  uses_.clear();
  unused_.clear();
}

void AttachmentFolders::remove(const std::vector<std::string>& folders) const {
  for (const auto& folder : folders) {
    std::error_code ignored;
    fs::remove_all(directory_ / folder, ignored);
  }
}

void AttachmentFolders::removeOrphans() const {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory_, error)) {
    if (!uses_.count(entry.path().filename().string())) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
}

}  // namespace tideway::platform::usernotifications::embedded
