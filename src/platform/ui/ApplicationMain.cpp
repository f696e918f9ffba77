/*
 * Runs the application from launch to shutdown, using factories that were registered beforehand.
 * The event loop is made first and may decline the launch, in which case no delegate, window or
 * interface is created. Otherwise the delegate is set, the window gets its root view controller,
 * and either the event loop or the plain main queue runs until termination. Teardown then follows
 * a fixed order, because the window, the delegate and the application refer to one another.
 */
#include "platform/ui/ApplicationMain.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/ProcessInfo.hpp"

namespace tideway::platform::ui {

namespace {

struct Classes {
  std::mutex mutex;
  std::map<std::string, ClassRegistry::DelegateFactory> delegates;
  ClassRegistry::InterfaceFactory mainInterface;
  ClassRegistry::EventLoopFactory eventLoop;
};

// A function-local static is built on first use, so delegate classes can register during static
// initialisation whatever order the source files are initialised in.
Classes& classes() {
  static Classes instance;
  return instance;
}

}  // namespace

void ClassRegistry::registerDelegateClass(const std::string& className, DelegateFactory factory) {
  std::lock_guard lock(classes().mutex);
  classes().delegates[className] = std::move(factory);
}

void ClassRegistry::registerMainInterface(InterfaceFactory factory) {
  std::lock_guard lock(classes().mutex);
  classes().mainInterface = std::move(factory);
}

void ClassRegistry::registerEventLoop(EventLoopFactory factory) {
  std::lock_guard lock(classes().mutex);
  classes().eventLoop = std::move(factory);
}

int ApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
                    const std::optional<std::string>& delegateClassName) {
  foundation::ProcessInfo::setArguments(argc, argv);
  dispatch::DispatchQueue::main().bindMainThread();
  if (principalClassName) {
    std::fprintf(stderr, "ApplicationMain: unknown application class %s\n", principalClassName->c_str());
    return 70;
  }
  std::unique_ptr<ApplicationDelegate> delegate;
  ClassRegistry::InterfaceFactory makeMainInterface;
  ClassRegistry::EventLoopFactory makeEventLoop;
  {
    std::lock_guard lock(classes().mutex);
    makeEventLoop = classes().eventLoop;
  }
  std::unique_ptr<EventLoop> loop;
  // The factory was copied out so that it runs without the registry lock. An empty factory, or one
  // that returns null, leaves loop null and the plain main queue is used.
  if (makeEventLoop) loop = makeEventLoop(foundation::ProcessInfo::arguments());
  if (int status = 0; loop && !loop->claimLaunch(status)) {
    // A non-zero status ends the process here, while zero returns to the caller as after a normal
    // run.
    if (status != 0) std::exit(status);
    return 0;
  }
  {
    std::lock_guard lock(classes().mutex);
    if (delegateClassName) {
      auto found = classes().delegates.find(*delegateClassName);
      if (found == classes().delegates.end()) {
        std::fprintf(stderr, "ApplicationMain: unknown delegate class %s\n", delegateClassName->c_str());
        return 70;
      }
      // This factory runs with the registry mutex held, so a delegate's constructor must not call
      // ClassRegistry, which would lock the same mutex again.
      delegate = found->second();
    }
    makeMainInterface = classes().mainInterface;
  }

  Application& application = Application::shared();
  application.setDelegate(delegate.get());

  auto window = std::make_shared<Window>();
  if (makeMainInterface) window->rootViewController = makeMainInterface();
  // The delegate receives the window before it is shown and before didFinishLaunching, so it can
  // rely on it in both.
  if (delegate) delegate->setWindow(window);
  window->makeKeyAndVisible();

  if (delegate) delegate->didFinishLaunching(application, {});
  if (loop) {
    loop->run(application);
  } else {
    application.finishLaunching();
    dispatch::DispatchQueue::main().runMain();
  }

  if (delegate) delegate->applicationWillTerminate(application);
  foundation::NotificationCenter::defaultCenter().post(kWillTerminateNotification);
  // The main interface goes first: it owns the host and its plugins, which may still call the delegate.
  window.reset();
  if (delegate) delegate->setWindow(nullptr);
  // Draining comes before the delegate is cleared, so a block that runs here still finds
  // Application::delegate() set.
  dispatch::DispatchQueue::main().drainMain();
  // Application keeps a plain pointer, while the local unique_ptr owns the delegate. It is cleared
  // before that owner goes out of scope.
  application.setDelegate(nullptr);
  // Released by hand because std::exit below does not destroy local objects.
  loop.reset();
  // A launch that failed (a configuration that cannot be read, say) ends the process with its status;
  // a normal end returns to the caller.
  if (application.exitStatus() != 0) std::exit(application.exitStatus());
  return 0;
}

}  // namespace tideway::platform::ui
