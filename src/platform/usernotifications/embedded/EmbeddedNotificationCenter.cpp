/*
 * Runs an application's notification center on one serial queue, joining the scheduler, which
 * keeps and delivers requests, with the presentation, which shows them and tells the delegate, and
 * the authorization prompt. Calls with a completion are queued and return at once, while those
 * that return a value or change the center's running state wait for the queue. Deliveries flow
 * from the scheduler through its hooks to the presentation. Responses flow the other way, from
 * respond() or from what the agent stored, through handOverResponse to the delegate. After
 * construction, start() sets the scheduler going, and stop() ends the center for good.
 */
#include "platform/usernotifications/embedded/EmbeddedNotificationCenter.hpp"

#include <filesystem>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/ui/Application.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/usernotifications/embedded/AuthorizationPrompt.hpp"
#include "platform/usernotifications/embedded/CategoryCoding.hpp"
#include "platform/usernotifications/embedded/FolderWatch.hpp"
#include "platform/usernotifications/embedded/ResponseInbox.hpp"
#include "platform/usernotifications/embedded/NotificationCategories.hpp"
#include "platform/usernotifications/embedded/NotificationPresentation.hpp"
#include "platform/usernotifications/embedded/NotificationScheduler.hpp"

namespace tideway::platform::usernotifications::embedded {

using Error = UserNotificationsError;

namespace {

// Whatever still shows removed notifications lets go of them once the removal is stored.
void withdrawOnceStored(NotificationScheduler& scheduler, const std::shared_ptr<NotificationPresentation>& presentation,
                        std::vector<std::string> identifiers) {
  if (identifiers.empty()) return;
  // The weak pointer keeps a callback waiting on the store from holding the presentation alive.
  scheduler.whenStored([presentation = std::weak_ptr(presentation),
                        identifiers = std::move(identifiers)](const std::optional<Error>& error) {
    // After a failed write nothing is withdrawn, so what shows does not run ahead of what the
    // store holds.
    if (auto shown = presentation.lock(); shown && !error) shown->withdraw(identifiers);
  });
}

// The delegate hears of a response on the center's queue; one that opens the application brings it to
// the foreground first.
void handOverResponse(const std::shared_ptr<dispatch::DispatchQueue>& queue,
                      const std::weak_ptr<NotificationPresentation>& presentation,
                      std::shared_ptr<const NotificationResponse> response, bool opensApplication) {
  // Always goes through the queue, even when already on it, so the delegate is told after the
  // current block ends and not in the middle of it. The shared response stays alive across these
  // hops.
  auto tell = [queue, presentation, response] {
    queue->async([presentation, response] {
      if (auto shown = presentation.lock()) shown->tellDelegate(*response);
    });
  };
  if (opensApplication && ui::Application::shared().applicationState() != ui::ApplicationState::active) {
    // The state changes on the main queue, and only then is the delegate's turn queued: a
    // foreground action in an inactive application goes from the center's queue to main and back.
    dispatch::DispatchQueue::main().async([tell] {
      ui::Application::shared().transition(ui::ApplicationState::active);
      tell();
    });
  } else {
    tell();
  }
}

// The agent launched (or brought forward) the application for them already.
void handOverStored(const std::shared_ptr<dispatch::DispatchQueue>& queue,
                    const std::weak_ptr<NotificationPresentation>& presentation, const std::string& directory) {
  auto shown = presentation.lock();
  // Checked before the file is removed, so that a stopped center leaves the file in place for a
  // later start to find.
  if (!shown || shown->isStopped()) return;
  // The agent leaves the file after each response it keeps; without it there is nothing to take.
  std::error_code failure;
  // The file goes before the responses are read: one the agent adds during the reading leaves a
  // new file and so gets its own pass. The other order could delete the sign of a response not yet
  // taken.
  if (!std::filesystem::remove(std::filesystem::path(directory) / ResponseInbox::kWaitingFile, failure)) return;
  try {
    for (auto& response : ResponseInbox(directory).take()) handOverResponse(queue, presentation, std::move(response), false);
  } catch (const Error& error) {
    foundation::Log::error(error.description());
  }
}

}  // namespace

// The presenter is copied into the prompt and then moved into the presentation. Members are
// initialised in the order they are declared, so authorization_ has to be declared before
// presentation_, or the prompt would get an empty pointer.
EmbeddedNotificationCenter::EmbeddedNotificationCenter(Configuration configuration)
    : queue_(dispatch::DispatchQueue::makeSerial("usernotifications")),
      categories_(std::make_shared<NotificationCategories>()),
      authorization_(std::make_shared<AuthorizationPrompt>(
          configuration.authorization, configuration.notificationCenterSetting, configuration.presenter)),
      presentation_(
          std::make_shared<NotificationPresentation>(queue_, std::move(configuration.presenter), categories_)) {
  NotificationScheduler::Hooks hooks;
  // The hooks hold weak pointers, so the scheduler does not extend the life of the objects it
  // calls. With the prompt gone, this one answers that nothing may be delivered.
  hooks.mayDeliver = [authorization = std::weak_ptr(authorization_)] {
    auto prompt = authorization.lock();
    return prompt && allowsNotifications(prompt->status());
  };
  hooks.delivered = [presentation = std::weak_ptr(presentation_)](const Notification& notification) {
    if (auto shown = presentation.lock()) shown->present(notification);
  };
  // Passes the stored settings on to the prompt, whose read() starts over from them, so a setting
  // no longer there resets the status.
  hooks.settingsRead = [authorization = std::weak_ptr(authorization_)](const auto& settings) {
    if (auto prompt = authorization.lock()) prompt->read(settings);
  };
  directory_ = configuration.directory;
  scheduler_ = std::make_shared<NotificationScheduler>(configuration.directory, queue_, std::move(hooks));
}

// Blocks queued earlier hold shared pointers to the parts they use, not to the center, so they can
// still run after it is gone.
EmbeddedNotificationCenter::~EmbeddedNotificationCenter() { stop(); }

void EmbeddedNotificationCenter::start() {
  queue_->sync([&] { scheduler_->start(); });
}

void EmbeddedNotificationCenter::stop() {
  queue_->sync([&] {
    // Makes a second call harmless, which matters because the destructor calls stop() even after
    // an explicit one.
    if (stopped_) return;
    stopped_ = true;
    // The watch goes first so that no new handover begins while the presentation and the scheduler
    // are being stopped.
    storedResponses_.reset();
    presentation_->stop();
    scheduler_->stop();
  });
}

void EmbeddedNotificationCenter::handOverStoredResponses(bool agentMayAddMore) {
  queue_->sync([&] {
    // Once a watch is running, further calls change nothing, so there is one watch at most.
    if (stopped_ || storedResponses_) return;
    // With no agent left to add responses, a single pass is enough and no watch is needed.
    if (!agentMayAddMore) return handOverStored(queue_, presentation_, directory_);
    // The watch starts before the first pass below: a response stored between a pass and a later
    // watch would go unnoticed until the next one.
    storedResponses_ = FolderWatch::make(
        directory_, queue_,
        [queue = std::weak_ptr(queue_), presentation = std::weak_ptr(presentation_), directory = directory_](
            const std::string& name) {
          auto running = queue.lock();
          // Other files change in this directory too, so only the waiting file sets off a pass.
          if (running && name == ResponseInbox::kWaitingFile) handOverStored(running, presentation, directory);
        });
    handOverStored(queue_, presentation_, directory_);
  });
}

void EmbeddedNotificationCenter::getNotificationSettings(std::function<void(NotificationSettings)> completion) {
  queue_->async([authorization = authorization_, completion = std::move(completion)] {
    if (completion) completion(authorization->settings());
  });
}

void EmbeddedNotificationCenter::requestAuthorization(
    AuthorizationOptions options, std::function<void(bool granted, std::optional<Error> error)> completion) {
  queue_->async([authorization = authorization_, presentation = presentation_, options,
                 completion = std::move(completion)]() mutable {
    // request() parks the completion before the prompt is shown, so an answer finds it waiting. Of
    // two requests made while undecided, only the first gets true here: the prompt shows once,
    // with the first one's options, and both completions hear the answer.
    if (authorization->request(std::move(completion))) presentation->showAuthorizationPrompt(options);
  });
}

void EmbeddedNotificationCenter::add(NotificationRequest request,
                                     std::function<void(std::optional<Error> error)> completion) {
  // The lambda is mutable so that the request and the completion can be moved out of it rather
  // than copied.
  queue_->async([scheduler = scheduler_, request = std::move(request), completion = std::move(completion)]() mutable {
    scheduler->add(std::move(request), std::move(completion));
  });
}

void EmbeddedNotificationCenter::getPendingNotificationRequests(
    std::function<void(std::vector<NotificationRequest>)> completion) {
  queue_->async([scheduler = scheduler_, completion = std::move(completion)] {
    if (completion) completion(scheduler->pendingRequests());
  });
}

void EmbeddedNotificationCenter::getDeliveredNotifications(std::function<void(std::vector<Notification>)> completion) {
  queue_->async([scheduler = scheduler_, completion = std::move(completion)] {
    if (completion) completion(scheduler->deliveredNotifications());
  });
}

void EmbeddedNotificationCenter::removePendingNotificationRequests(std::vector<std::string> identifiers) {
  queue_->async([scheduler = scheduler_, identifiers = std::move(identifiers)] {
    scheduler->removePending(identifiers);
  });
}

void EmbeddedNotificationCenter::removeAllPendingNotificationRequests() {
  queue_->async([scheduler = scheduler_] { scheduler->removeAllPending(); });
}

void EmbeddedNotificationCenter::removeDeliveredNotifications(std::vector<std::string> identifiers) {
  queue_->async([scheduler = scheduler_, presentation = presentation_, identifiers = std::move(identifiers)] {
    // The removal runs first, as an argument, so whenStored is asked after the change is pending
    // and the withdrawal waits for that very write.
    withdrawOnceStored(*scheduler, presentation, scheduler->removeDelivered(identifiers));
  });
}

void EmbeddedNotificationCenter::removeAllDeliveredNotifications() {
  queue_->async([scheduler = scheduler_, presentation = presentation_] {
    withdrawOnceStored(*scheduler, presentation, scheduler->removeAllDelivered());
  });
}

// Kept in the store too, for the agent that shows the application's notifications while it is closed.
void EmbeddedNotificationCenter::setNotificationCategories(std::vector<NotificationCategory> categories) {
  // Set at once on the caller's thread, so a response handled right afterwards already sees the
  // new categories.
  categories_->set(std::move(categories));
  queue_->async([scheduler = scheduler_, categories = categories_] {
    // Encodes what is set when the block runs, not what this call passed. If A and then B are set
    // before the queue gets to either, both blocks store B, so the store ends with the latest set.
    scheduler->putSetting(kCategoriesSetting, encodeCategories(categories->all()));
  });
}

void EmbeddedNotificationCenter::getNotificationCategories(
    std::function<void(std::vector<NotificationCategory>)> completion) {
  // Read on the queue, so the result reflects the categories at that moment, including a set made
  // after this call but before the block runs.
  queue_->async([categories = categories_, completion = std::move(completion)] {
    if (completion) completion(categories->all());
  });
}

void EmbeddedNotificationCenter::setBadgeCount(std::int64_t count,
                                               std::function<void(std::optional<Error> error)> completion) {
  queue_->async([presentation = presentation_, count, completion = std::move(completion)] {
    // The count goes to the presentation alone and nothing is stored, so the completion can be
    // called straight away, without waiting for a write.
    presentation->showBadge(count);
    if (completion) completion(std::nullopt);
  });
}

void EmbeddedNotificationCenter::setDelegate(NotificationCenterDelegate* delegate) {
  // Waits its turn on the serial queue, so a delegate call already running there has ended when
  // this returns.
  queue_->sync([&] { presentation_->setDelegate(delegate); });
}

NotificationCenterDelegate* EmbeddedNotificationCenter::delegate() const {
  NotificationCenterDelegate* current = nullptr;
  // Writing to the local by reference works because sync returns only after the block has run.
  queue_->sync([&] { current = presentation_->delegate(); });
  return current;
}

std::optional<std::string> EmbeddedNotificationCenter::answerAuthorizationPrompt(AuthorizationAnswer answer) {
  std::optional<std::string> failure;
  // For a failed prompt the waiting completions run inside this block, before the caller gets its
  // result; for allow or deny they follow once the answer is stored.
  queue_->sync([&] { failure = authorization_->answer(answer, *scheduler_); });
  return failure;
}

std::optional<std::string> EmbeddedNotificationCenter::respond(const std::string& identifier,
                                                               const std::string& actionIdentifier,
                                                               std::optional<std::string> userText) {
  std::optional<std::string> failure;
  queue_->sync([&] { failure = respondOnQueue(identifier, actionIdentifier, userText); });
  return failure;
}

// Returns a message when the response cannot be accepted and nothing when it was handed over or
// needed no telling. Runs on the queue, since it reads stopped_ and the scheduler's notifications.
std::optional<std::string> EmbeddedNotificationCenter::respondOnQueue(const std::string& identifier,
                                                                      const std::string& action,
                                                                      const std::optional<std::string>& userText) {
  if (stopped_) return "The notification center has stopped.";
  const Notification* delivered = scheduler_->delivered(identifier);
  if (!delivered) return "No delivered notification has the identifier \"" + identifier + "\".";
  // Copied because the pointer may lead into the entry that the dismissal below removes, while the
  // response still needs the notification.
  const Notification notification = *delivered;
  const auto category = categories_->named(notification.request().content().categoryIdentifier);
  // Checked before the category, so opening works for a notification without one. The notification
  // is not removed here.
  if (action == kNotificationDefaultActionIdentifier) {
    handOver(std::make_shared<NotificationResponse>(notification, action), true);
    return std::nullopt;
  }
  if (action == kNotificationDismissActionIdentifier) {
    // The removal happens whether or not the delegate is to hear of the dismissal.
    scheduler_->removeDelivered({identifier});
    // Only a category that asks for it hears of a dismissal.
    if (category && (category->options & kCategoryCustomDismissAction)) {
      handOver(std::make_shared<NotificationResponse>(notification, action), false);
    }
    return std::nullopt;
  }
  // The action belongs to category, which has to stay in scope until the options are read at the
  // end. Without a category there is no action to choose, so a custom action is refused.
  const NotificationAction* chosen = category ? category->action(action) : nullptr;
  if (!chosen) return "The notification's category has no action \"" + action + "\".";
  std::shared_ptr<NotificationResponse> response;
  if (chosen->textInput) {
    // Text that was not given becomes "", so the delegate gets a text response either way. For an
    // action without a text field, any text passed is dropped.
    response = std::make_shared<TextInputNotificationResponse>(notification, action, userText.value_or(""));
  } else {
    response = std::make_shared<NotificationResponse>(notification, action);
  }
  // Tests one bit, so an action that combines the foreground option with others still opens the
  // application.
  handOver(std::move(response), (chosen->options & kActionForeground) != 0);
  return std::nullopt;
}

void EmbeddedNotificationCenter::handOver(std::shared_ptr<const NotificationResponse> response, bool opensApplication) {
  handOverResponse(queue_, presentation_, std::move(response), opensApplication);
}

}  // namespace tideway::platform::usernotifications::embedded
