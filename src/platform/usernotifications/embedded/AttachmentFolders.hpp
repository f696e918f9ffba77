#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/usernotifications/NotificationRequest.hpp"

namespace tideway::platform::usernotifications::embedded {

// The folders attachment copies are kept in, one per added request, and how many pending requests and
// delivered notifications use each; a folder nothing uses is marked, and removed once the store no
// longer refers to it. Part of the NotificationScheduler; used on its queue only.
class AttachmentFolders {
 public:
  explicit AttachmentFolders(std::filesystem::path directory) : directory_(std::move(directory)) {}
  AttachmentFolders(const AttachmentFolders&) = delete;
  AttachmentFolders& operator=(const AttachmentFolders&) = delete;

  // Copies the request's attachment files into a new folder named after `number`: the request that
  // refers to the copies, and the folder's name. Throws UserNotificationsError
  // (attachmentMoveIntoDataStoreFailed) and leaves no folder behind when a file cannot be copied.
  std::pair<NotificationRequest, std::string> copyAttachments(const NotificationRequest& request,
                                                             std::int64_t number);

  // One more / one less user of `folder` ("" is no folder). A folder whose last user goes is marked.
  void acquire(const std::string& folder);
  void release(const std::string& folder);
  // Forgets every use and mark, before the uses are counted again from the store.
  void forgetUses();

  // The folders marked since the last call.
  std::vector<std::string> takeUnused() { return std::exchange(unused_, {}); }
  void remove(const std::vector<std::string>& folders) const;
  // Removes the folders nobody uses, such as the copies of a request whose adding was cut short.
  void removeOrphans() const;

 private:
  std::filesystem::path directory_;
  std::unordered_map<std::string, int> uses_;
  std::vector<std::string> unused_;
};

}  // namespace tideway::platform::usernotifications::embedded
