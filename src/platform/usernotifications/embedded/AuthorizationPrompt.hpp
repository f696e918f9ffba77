#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/usernotifications/UserNotificationCenter.hpp"
#include "platform/usernotifications/embedded/NotificationPresenter.hpp"
#include "platform/usernotifications/embedded/NotificationScheduler.hpp"

namespace tideway::platform::usernotifications::embedded {

// The person's decision about notifications, and the prompt that asks for it: while it shows, every
// request for authorization waits for its one answer, and hears it once the answer is stored. Where the
// system decides by itself (the presenter's authorization, on a desktop) that decision counts and the
// stored one is left alone; with nobody to ask, a request is refused at once and nothing is stored.
// Used by the embedded center, on its queue only.
class AuthorizationPrompt {
 public:
  using Completion = std::function<void(bool granted, std::optional<UserNotificationsError> error)>;
  using Answer = NotificationResponder::AuthorizationAnswer;

  // The settings as the system holds them override what the store says (absent: as stored).
  // `presenter` (which may be null) is who asks the person, or the system that decides.
  AuthorizationPrompt(std::optional<AuthorizationStatus> configuredStatus,
                      std::optional<NotificationSetting> configuredSetting,
                      std::shared_ptr<const NotificationPresenter> presenter)
      : configuredStatus_(configuredStatus), configuredSetting_(configuredSetting), presenter_(std::move(presenter)) {}
  AuthorizationPrompt(const AuthorizationPrompt&) = delete;
  AuthorizationPrompt& operator=(const AuthorizationPrompt&) = delete;

  // The decision as the store's settings hold it (not determined when they hold none).
  void read(const NotificationScheduler::Settings& settings);
  AuthorizationStatus status() const;
  NotificationSettings settings() const;

  // Answers at once when the person has decided; otherwise waits for the prompt's answer. True when the
  // prompt has to be shown now (nobody was waiting yet).
  bool request(Completion completion);
  // The person's answer to the prompt, stored through `scheduler`; a message when no prompt is showing.
  std::optional<std::string> answer(Answer answer, NotificationScheduler& scheduler);

 private:
  std::optional<AuthorizationStatus> configuredStatus_;
  std::optional<NotificationSetting> configuredSetting_;
  std::shared_ptr<const NotificationPresenter> presenter_;
  AuthorizationStatus status_ = AuthorizationStatus::notDetermined;
  bool showing_ = false;
  std::vector<Completion> waiting_;
};

}  // namespace tideway::platform::usernotifications::embedded
