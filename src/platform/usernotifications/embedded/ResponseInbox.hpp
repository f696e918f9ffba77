#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/usernotifications/NotificationRequest.hpp"

namespace tideway::platform::usernotifications::embedded {

// The person's responses to notifications the delivery agent showed, kept in the store (a table of
// their own beside the center's) until the application takes them: the agent puts each one there and
// leaves "responses.waiting" in the folder; the application, at start and whenever that file comes,
// removes it and takes them, and hands them to its delegate. Each take removes what
// it returns, in one transaction, so a response is handed over once. Used from one thread at a time.
class ResponseInbox {
 public:
  static constexpr const char* kWaitingFile = "responses.waiting";

  // Opens the store in `folder` (creating it, and the table, when missing). Throws
  // UserNotificationsError (storeFailed) when it cannot.
  explicit ResponseInbox(const std::filesystem::path& folder);
  ~ResponseInbox();
  ResponseInbox(const ResponseInbox&) = delete;
  ResponseInbox& operator=(const ResponseInbox&) = delete;

  // A text for a text-input action (empty when the person gave none). Throws UserNotificationsError.
  void put(const Notification& notification, const std::string& actionIdentifier, std::optional<std::string> text);
  // Every response kept, oldest first; none stays behind. Throws UserNotificationsError.
  std::vector<std::shared_ptr<const NotificationResponse>> take();

 private:
  struct Database;
  std::filesystem::path folder_;
  std::unique_ptr<Database> database_;
};

}  // namespace tideway::platform::usernotifications::embedded
