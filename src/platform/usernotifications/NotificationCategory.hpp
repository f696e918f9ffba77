/*
 * Describes kinds of notification and the buttons they offer, as plain values. Actions are built
 * by the factory functions, collected in a category and found again by identifier. Options are bit
 * masks held in plain integers.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tideway::platform::usernotifications {

using NotificationActionOptions = std::uint32_t;
// Single bits, joined with |: destructive and foreground together are 2 | 4 = 6.
inline constexpr NotificationActionOptions kActionAuthenticationRequired = 1;
inline constexpr NotificationActionOptions kActionDestructive = 2;
inline constexpr NotificationActionOptions kActionForeground = 4;

using NotificationCategoryOptions = std::uint32_t;
// A separate set of bits over the same integer type, so the compiler does not catch a mix-up: 4
// means foreground for an action but something else here.
inline constexpr NotificationCategoryOptions kCategoryCustomDismissAction = 1;
inline constexpr NotificationCategoryOptions kCategoryAllowInCarPlay = 2;
inline constexpr NotificationCategoryOptions kCategoryHiddenPreviewsShowTitle = 4;
inline constexpr NotificationCategoryOptions kCategoryHiddenPreviewsShowSubtitle = 8;

inline constexpr const char* kDefaultTextInputButtonTitle = "Send";

// A button of a notification, or (with text input) a field and a send button.
struct NotificationAction {
  struct TextInput {
    std::string buttonTitle = kDefaultTextInputButtonTitle;
    std::string placeholder;
  };

  std::string identifier;
  std::string title;
  NotificationActionOptions options = 0;
  // Its presence alone marks a text-input action, even when both strings inside are empty.
  std::optional<TextInput> textInput;

  static NotificationAction make(std::string identifier, std::string title, NotificationActionOptions options) {
    // Filled by position, so the order of the fields above matters; swapping identifier and title
    // would still compile.
    return {std::move(identifier), std::move(title), options, std::nullopt};
  }
  // A text-input action with the platform's button title and placeholder.
  static NotificationAction makeTextInput(std::string identifier, std::string title, NotificationActionOptions options) {
    return {std::move(identifier), std::move(title), options, TextInput{}};
  }
  // Takes both strings as given: an empty button title stays empty and is not replaced by the
  // default.
  static NotificationAction makeTextInput(std::string identifier, std::string title, NotificationActionOptions options,
                                          std::string buttonTitle, std::string placeholder) {
    return {std::move(identifier), std::move(title), options, TextInput{std::move(buttonTitle), std::move(placeholder)}};
  }
};

// A kind of notification with its actions; a notification chooses one by its category identifier.
struct NotificationCategory {
  std::string identifier;
  std::vector<NotificationAction> actions;
  std::vector<std::string> intentIdentifiers;
  std::string hiddenPreviewsBodyPlaceholder;
  NotificationCategoryOptions options = 0;

  // Compares exactly, case included, and returns the first match if identifiers repeat, or null if
  // none fits. The pointer refers into actions, so it is valid only while the category lives and
  // that vector is unchanged.
  const NotificationAction* action(const std::string& actionIdentifier) const {
    for (const auto& candidate : actions) {
      if (candidate.identifier == actionIdentifier) return &candidate;
    }
    return nullptr;
  }
};

}  // namespace tideway::platform::usernotifications
