/*
 * Turns failures of the plugin into what a rejected call reports. Two parallel switches map each
 * coded error to a fixed code and a fixed sentence, and the rejecting function looks up both and
 * passes them to the call with an optional underlying description. The exception class builds such
 * a description once, in its constructor, so reading it later does no formatting.
 */
#include "notifications/LocalNotificationsError.hpp"

namespace tideway::notifications {

// Returns a string literal, so the pointer stays valid for the whole run and the caller frees
// nothing.
const char* code(LocalNotificationsError error) {
  switch (error) {
    case LocalNotificationsError::invalidNotificationsArray:
      return "TQ-PLUG-LNOT-0001";
    case LocalNotificationsError::missingIdentifier:
      return "TQ-PLUG-LNOT-0002";
    case LocalNotificationsError::contentBuildFailed:
      return "TQ-PLUG-LNOT-0003";
    case LocalNotificationsError::triggerBuildFailed:
      return "TQ-PLUG-LNOT-0004";
    case LocalNotificationsError::notificationsDisabled:
      return "TQ-PLUG-LNOT-0005";
    case LocalNotificationsError::invalidColor:
      return "TQ-PLUG-LNOT-0006";
    case LocalNotificationsError::invalidRemoveList:
      return "TQ-PLUG-LNOT-0011";
    case LocalNotificationsError::missingIds:
      return "TQ-PLUG-LNOT-0012";
    // Codes are spelled out rather than computed from the enumerator's position: this one is ninth
    // in the enum but carries 0010, so reordering the enum leaves codes unchanged.
    case LocalNotificationsError::scheduleFailed:
      return "TQ-PLUG-LNOT-0010";
    case LocalNotificationsError::permissionRequestFailed:
      return "TQ-PLUG-LNOT-0013";
  }
  // Reached only by a value outside the enumerators; the result is then empty text, never null.
  return "";
}

// With no default case, a new enumerator needs its own entry here and in code(), or both yield
// empty text.
const char* message(LocalNotificationsError error) {
  switch (error) {
    case LocalNotificationsError::invalidNotificationsArray:
      return "Must provide a notifications array as the notifications option.";
    case LocalNotificationsError::missingIdentifier:
      return "Notification is missing an identifier.";
    case LocalNotificationsError::contentBuildFailed:
      return "Unable to build the notification content.";
    case LocalNotificationsError::triggerBuildFailed:
      return "Unable to create the notification, trigger construction failed.";
    case LocalNotificationsError::notificationsDisabled:
      return "Notifications are not enabled on this device.";
    case LocalNotificationsError::invalidColor:
      return "Invalid color provided. Must be a hex string (e.g. #ff0000).";
    case LocalNotificationsError::invalidRemoveList:
      return "Expected notifications to be a list of notification objects.";
    case LocalNotificationsError::missingIds:
      return "Must provide an ids array.";
    case LocalNotificationsError::scheduleFailed:
      return "Unable to schedule the notification.";
    case LocalNotificationsError::permissionRequestFailed:
      return "Unable to request notification permission.";
  }
  return "";
}

void reject(const host::PluginCall& call, LocalNotificationsError error, std::optional<std::string> underlyingError) {
  call.reject(message(error), code(error), std::move(underlyingError));
}

LocalNotificationError::LocalNotificationError(Case kind, std::string payload)
    : kind_(kind), payload_(std::move(payload)) {
  // Reads payload_, as the parameter has already been moved from. Other kinds leave the payload
  // out of the text and print their position in Case, counted from 0: contentNoTitle gives "error
  // 3", so reordering Case changes these descriptions.
  if (kind_ == Case::attachmentFileNotFound) {
    description_ = "Unable to find file " + payload_ + " for attachment";
  } else {
    // The platform's wording for an error value that describes itself no further.
    description_ = "The operation could not be completed. (LocalNotificationError error " +
                   std::to_string(static_cast<int>(kind_)) + ".)";
  }
}

}  // namespace tideway::notifications
