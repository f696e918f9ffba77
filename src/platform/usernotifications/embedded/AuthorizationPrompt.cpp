/*
 * Settles whether notifications are allowed and gathers the requests that wait for that decision.
 * status() looks at the configured status first, then the presenter's own decision, then status_,
 * which read() fills from the stored settings. request() replies at once or parks its completion
 * in waiting_, and its true result tells the caller to show the prompt. answer() ends that round,
 * and showing_ ties the two together.
 */
#include "platform/usernotifications/embedded/AuthorizationPrompt.hpp"

#include <utility>

namespace tideway::platform::usernotifications::embedded {

using Error = UserNotificationsError;

namespace {

constexpr const char* kAuthorizationKey = "authorization";

// These names are the stored form of a decision, so renaming one makes decisions already stored
// under it read as not determined.
std::string statusName(AuthorizationStatus status) {
  switch (status) {
    case AuthorizationStatus::notDetermined:
      return "notDetermined";
    case AuthorizationStatus::denied:
      return "denied";
    case AuthorizationStatus::authorized:
      return "authorized";
    case AuthorizationStatus::provisional:
      return "provisional";
    case AuthorizationStatus::ephemeral:
      return "ephemeral";
  }
  return "notDetermined";
}

std::optional<AuthorizationStatus> statusNamed(const std::string& name) {
  // Searches through statusName so that both directions agree; a new status has to join this list
  // too, or its stored name is not recognised.
  for (auto status : {AuthorizationStatus::notDetermined, AuthorizationStatus::denied, AuthorizationStatus::authorized,
                      AuthorizationStatus::provisional, AuthorizationStatus::ephemeral}) {
    if (statusName(status) == name) return status;
  }
  return std::nullopt;
}

}  // namespace

void AuthorizationPrompt::read(const NotificationScheduler::Settings& settings) {
  status_ = AuthorizationStatus::notDetermined;
  if (auto stored = settings.find(kAuthorizationKey); stored != settings.end()) {
    status_ = statusNamed(stored->second).value_or(AuthorizationStatus::notDetermined);
  }
  if (configuredStatus_) status_ = *configuredStatus_;
}

AuthorizationStatus AuthorizationPrompt::status() const {
  // A status the configuration sets holds, as the person's; otherwise the system's decision comes first.
  if (!configuredStatus_ && presenter_) {
    if (auto decided = presenter_->authorization()) return *decided;
  }
  return status_;
}

NotificationSettings AuthorizationPrompt::settings() const {
  NotificationSettings settings;
  settings.authorizationStatus = status();
  settings.notificationCenterSetting = configuredSetting_.value_or(
      allowsNotifications(settings.authorizationStatus) ? NotificationSetting::enabled : NotificationSetting::disabled);
  return settings;
}

bool AuthorizationPrompt::request(Completion completion) {
  const AuthorizationStatus current = status();
  if (current != AuthorizationStatus::notDetermined || !presenter_) {
    if (completion) completion(allowsNotifications(current), std::nullopt);
    return false;
  }
  // An empty completion is parked as well, since the prompt is still needed; answer() skips it.
  waiting_.push_back(std::move(completion));
  if (showing_) return false;
  showing_ = true;
  return true;
}

std::optional<std::string> AuthorizationPrompt::answer(Answer answer, NotificationScheduler& scheduler) {
  if (!showing_) return "No notification permission prompt is showing.";
  showing_ = false;
  // The list is emptied and showing_ cleared before completions run, so a request made from one of
  // them starts a new round instead of changing the list being walked.
  auto waiting = std::exchange(waiting_, {});
  // A failed prompt leaves status_ and the store alone, so the next request can ask again.
  if (answer == Answer::fail) {
    const Error error(Error::Code::authorizationFailed, "The notification permission request failed.");
    for (auto& completion : waiting) {
      if (completion) completion(false, error);
    }
    return std::nullopt;
  }
  const bool granted = answer == Answer::allow;
  status_ = granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
  // Comes before whenStored below, so the completions wait for a write that includes this answer.
  scheduler.putSetting(kAuthorizationKey, statusName(status_));
  for (auto& completion : waiting) {
    if (!completion) continue;
    scheduler.whenStored([completion, granted](const std::optional<Error>& error) {
      if (error) {
        completion(false, error);
      } else {
        completion(granted, std::nullopt);
      }
    });
  }
  return std::nullopt;
}

}  // namespace tideway::platform::usernotifications::embedded
