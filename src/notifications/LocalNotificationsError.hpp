#pragma once

#include <exception>
#include <optional>
#include <string>

#include "host/PluginCall.hpp"

namespace tideway::notifications {

// The local-notifications plugin's coded failures: every coded rejection uses one of these.
enum class LocalNotificationsError {
  invalidNotificationsArray,
  missingIdentifier,
  contentBuildFailed,
  triggerBuildFailed,
  notificationsDisabled,
  invalidColor,
  invalidRemoveList,
  missingIds,
  scheduleFailed,
  permissionRequestFailed,
};

const char* code(LocalNotificationsError error);
const char* message(LocalNotificationsError error);

// Rejects `call` with the error's message and code, and the description of the error behind it.
void reject(const host::PluginCall& call, LocalNotificationsError error,
            std::optional<std::string> underlyingError = std::nullopt);

// A failure while one notification request is being built (content, trigger, attachments). It only
// travels as the underlying error of a coded rejection.
class LocalNotificationError : public std::exception {
 public:
  enum class Case {
    attachmentFileNotFound,
    attachmentUnableToCreate,
    contentNoId,
    contentNoTitle,
    contentNoBody,
    triggerConstructionFailed,
    triggerRepeatIntervalTooShort,
    attachmentNoId,
    attachmentNoUrl,
  };

  explicit LocalNotificationError(Case kind, std::string payload = {});
  static LocalNotificationError attachmentFileNotFound(std::string path) {
    return LocalNotificationError(Case::attachmentFileNotFound, std::move(path));
  }
  static LocalNotificationError attachmentUnableToCreate(std::string description) {
    return LocalNotificationError(Case::attachmentUnableToCreate, std::move(description));
  }

  Case kind() const { return kind_; }
  // The path (attachmentFileNotFound) or the platform's description (attachmentUnableToCreate).
  const std::string& payload() const { return payload_; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  Case kind_;
  std::string payload_;
  std::string description_;
};

}  // namespace tideway::notifications
