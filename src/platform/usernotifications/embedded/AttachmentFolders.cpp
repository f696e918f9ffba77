/*
 * Gives a request a numbered folder with copies of its attachments and counts who uses each
 * folder. copyAttachments does not count its new folder: until the caller acquires the returned
 * name, removeOrphans would delete it. The last release only marks a folder; deleting takes
 * takeUnused and then remove, which leaves room to update the store in between. A recount runs
 * forgetUses, then acquire for each user, and only then removeOrphans.
 */
#include "platform/usernotifications/embedded/AttachmentFolders.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>

#include "platform/foundation/Beneath.hpp"
#include "platform/foundation/ItemTree.hpp"
#include "platform/foundation/URL.hpp"

namespace tideway::platform::usernotifications::embedded {

namespace fs = std::filesystem;
using Error = UserNotificationsError;

namespace {

// The file name a copy gets: its position and the original's extension, nothing the original's name
// could smuggle in.
std::string copyName(std::size_t index, const fs::path& source) {
  std::string extension;
  // The dot is filtered out here and put back below: "photo.jpg" at position 0 becomes "0.jpg", a
  // file without extension at 2 becomes "2". The position keeps two originals of the same name
  // apart.
  for (char c : source.extension().string()) {
    if (std::isalnum(static_cast<unsigned char>(c))) extension.push_back(c);
  }
  return std::to_string(index) + (extension.empty() ? "" : "." + extension);
}

// Copies the file `source` names into `target`. A URL relative to a folder (as the host bridge hands
// out the files it checked) is opened beneath that folder by the kernel, so a link swapped in since
// cannot lead out; only a regular file is copied.
std::error_code copyFile(const foundation::URL& source, const fs::path& target) {
  // O_NONBLOCK keeps the open from hanging on a pipe that has no writer. The type is then checked
  // on the open descriptor, so it holds for the very file that is copied.
  const foundation::FileDescriptor from(foundation::openURL(source, O_RDONLY | O_NONBLOCK));
  struct stat info {};
  if (!from.isOpen() || ::fstat(from.get(), &info) != 0) return {errno, std::generic_category()};
  if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::not_supported);
  const foundation::FileDescriptor to(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 07777));
  if (!to.isOpen()) return {errno, std::generic_category()};
  if (const int failure = foundation::copyBytes(from.get(), to.get())) return {failure, std::generic_category()};
  return {};
}

}  // namespace

std::pair<NotificationRequest, std::string> AttachmentFolders::copyAttachments(const NotificationRequest& request,
                                                                              std::int64_t number) {
  const std::string folder = "a" + std::to_string(number);
  const fs::path directory = directory_ / folder;
  std::error_code error;
  // Clears leftovers under the same number, so that old copies do not mix with the new ones.
  fs::remove_all(directory, error);
  fs::create_directories(directory, error);
  NotificationContent content = request.content();
  // The error check also covers a folder that could not be created, and stops at the first failed
  // copy.
  for (std::size_t i = 0; i < content.attachments.size() && !error; ++i) {
    auto& attachment = content.attachments[i];
    const auto source = filePath(attachment.url());
    if (!source) {
      error = std::make_error_code(std::errc::no_such_file_or_directory);
      break;
    }
    const fs::path target = directory / copyName(i, *source);
    error = copyFile(attachment.url(), target);
    attachment = attachment.withURL(foundation::URL::fileURLWithPath(target.string()));
  }
  if (error) {
    std::error_code ignored;
    // A separate code, so that the clean-up does not overwrite the cause reported below.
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
  // A folder without a count is ignored. Going from 2 to 1 ends here; going from 1 to 0 drops the
  // entry and marks the folder.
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
  // With the error code, a folder that does not exist yet gives an empty loop instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(directory_, error)) {
    if (!uses_.count(entry.path().filename().string())) {
      std::error_code ignored;
      // Whatever has no count goes, plain files included, so nothing else may be kept in this
      // directory.
      fs::remove_all(entry.path(), ignored);
    }
  }
}

}  // namespace tideway::platform::usernotifications::embedded
