/*
 * Holds the application's shared state behind one mutex and walks it from state to state. The
 * accessors lock only long enough to copy or store a value, and calls to the delegate, the opener
 * and the notification center are made with the mutex free. That lets those callees use the
 * accessors in turn. In transition each pass makes one step, telling the delegate first and then
 * posting the notification.
 */
#include "platform/ui/Application.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/NotificationCenter.hpp"

namespace tideway::platform::ui {

namespace {
void postApplicationNotification(const char* name) {
  foundation::NotificationCenter::defaultCenter().post(name);
}
}  // namespace

Application& Application::shared() {
  static Application instance;
  return instance;
}

Application::Application() = default;

ApplicationState Application::applicationState() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Application::setState(ApplicationState state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

ApplicationDelegate* Application::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

void Application::setDelegate(ApplicationDelegate* delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

bool Application::canOpenURL(const foundation::URL& url) const {
  // The opener is copied under the lock and called after it is released. The mutex is not
  // recursive, so an opener that called back into this object would otherwise deadlock, and the
  // copy keeps the opener alive if setURLOpener replaces it meanwhile.
  std::shared_ptr<URLOpener> opener;
  {
    std::lock_guard lock(mutex_);
    opener = opener_;
  }
  return opener && opener->canOpen(url);
}

void Application::openURL(const foundation::URL& url, const foundation::Dictionary& options,
                          std::function<void(bool)> completion) {
  std::shared_ptr<URLOpener> opener;
  {
    std::lock_guard lock(mutex_);
    opener = opener_;
  }
  // Both outcomes go through this wrapper, so a refusal reaches the completion by the main queue
  // too, and an empty completion is dropped.
  auto onMain = [completion = std::move(completion)](bool opened) {
    if (completion) dispatch::DispatchQueue::main().async([completion, opened] { completion(opened); });
  };
  if (!opener || !opener->canOpen(url)) {
    onMain(false);
    return;
  }
  opener->open(url, options, onMain);
}

void Application::setURLOpener(std::shared_ptr<URLOpener> opener) {
  std::lock_guard lock(mutex_);
  opener_ = std::move(opener);
}

std::int64_t Application::applicationIconBadgeNumber() const {
  std::lock_guard lock(mutex_);
  return badge_;
}

void Application::setApplicationIconBadgeNumber(std::int64_t number) {
  std::lock_guard lock(mutex_);
  badge_ = number;
}

void Application::transition(ApplicationState target) {
  // The state is read again on each pass until it equals the target. From active to background,
  // the first pass goes to inactive, the second to background and the third returns. From
  // background to inactive there is a single step, with no did-become-active.
  for (;;) {
    const ApplicationState current = applicationState();
    if (current == target) return;
    ApplicationDelegate* appDelegate = delegate();
    if (current == ApplicationState::active) {
      // The two "will" steps notify before the state changes, so applicationState() still gives
      // the old state inside the callbacks. The two "did" steps below set the state first.
      if (appDelegate) appDelegate->applicationWillResignActive(*this);
      postApplicationNotification(kWillResignActiveNotification);
      setState(ApplicationState::inactive);
    } else if (current == ApplicationState::background) {
      if (appDelegate) appDelegate->applicationWillEnterForeground(*this);
      postApplicationNotification(kWillEnterForegroundNotification);
      setState(ApplicationState::inactive);
    } else if (target == ApplicationState::active) {
      setState(ApplicationState::active);
      if (appDelegate) appDelegate->applicationDidBecomeActive(*this);
      postApplicationNotification(kDidBecomeActiveNotification);
    } else {
      setState(ApplicationState::background);
      if (appDelegate) appDelegate->applicationDidEnterBackground(*this);
      postApplicationNotification(kDidEnterBackgroundNotification);
    }
  }
}

void Application::finishLaunching() { transition(ApplicationState::active); }

void Application::terminate(int exitStatus) {
  {
    std::lock_guard lock(mutex_);
    exitStatus_ = exitStatus;
  }
  // The status is stored before the loop is told to stop, so ApplicationMain finds it when it
  // reads exitStatus() afterwards.
  dispatch::DispatchQueue::main().stopMain();
}

int Application::exitStatus() const {
  std::lock_guard lock(mutex_);
  return exitStatus_;
}

}  // namespace tideway::platform::ui
