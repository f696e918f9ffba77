#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/UserActivity.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/ui/ViewController.hpp"

namespace tideway::platform::ui {

class ApplicationDelegate;

enum class ApplicationState { active, inactive, background };

inline constexpr const char* kDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kWillTerminateNotification = "UIApplicationWillTerminateNotification";

inline constexpr const char* kOpenURLOptionsSourceApplicationKey = "UIApplicationOpenURLOptionsSourceApplicationKey";
inline constexpr const char* kOpenURLOptionsOpenInPlaceKey = "UIApplicationOpenURLOptionsOpenInPlaceKey";
inline constexpr const char* kOpenSettingsURLString = "app-settings:";

// Opens URLs on the application's behalf: the desktop's handler, or the simulated one that reports what
// was opened. Without one the application can open nothing.
class URLOpener {
 public:
  virtual ~URLOpener() = default;
  virtual bool canOpen(const foundation::URL& url) = 0;
  virtual void open(const foundation::URL& url, const foundation::Dictionary& options,
                    std::function<void(bool)> completion) = 0;
};

// The shared application object: its state, its delegate, opening URLs and the icon badge. State
// changes and URL opens come from the platform side (the window, the simulation, the desktop) and reach
// the delegate and the default notification center on the main thread, in the platform's order.
class Application {
 public:
  static Application& shared();

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  ApplicationState applicationState() const;
  ApplicationDelegate* delegate() const;
  void setDelegate(ApplicationDelegate* delegate);

  bool canOpenURL(const foundation::URL& url) const;
  // The completion runs on the main queue.
  void openURL(const foundation::URL& url, const foundation::Dictionary& options,
               std::function<void(bool)> completion);
  void setURLOpener(std::shared_ptr<URLOpener> opener);

  std::int64_t applicationIconBadgeNumber() const;
  void setApplicationIconBadgeNumber(std::int64_t number);

  // Platform side, main thread only. Moving between states goes through the states in between, calling
  // the delegate and posting the notifications of each step: to the background will-resign-active, then
  // did-enter-background; back to the foreground will-enter-foreground, then did-become-active.
  void transition(ApplicationState target);
  // Platform side: the launch ends; the application becomes active.
  void finishLaunching();
  // Ends the application main loop; ApplicationMain then returns or exits with the status.
  void terminate(int exitStatus = 0);
  int exitStatus() const;

 private:
  Application();
  mutable std::mutex mutex_;
  ApplicationState state_ = ApplicationState::inactive;
  ApplicationDelegate* delegate_ = nullptr;
  std::shared_ptr<URLOpener> opener_;
  std::int64_t badge_ = 0;
  int exitStatus_ = 0;

  void setState(ApplicationState state);
};

using RestorationHandler =
    std::function<void(std::optional<std::vector<std::shared_ptr<foundation::UserActivityRestoring>>>)>;

// The application's delegate; the platform calls it on the main thread.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool didFinishLaunching(Application& application, const foundation::Dictionary& launchOptions) = 0;
  virtual void applicationWillResignActive(Application&) {}
  virtual void applicationDidEnterBackground(Application&) {}
  virtual void applicationWillEnterForeground(Application&) {}
  virtual void applicationDidBecomeActive(Application&) {}
  virtual void applicationWillTerminate(Application&) {}
  virtual bool open(Application& application, const foundation::URL& url, const foundation::Dictionary& options) = 0;
  virtual bool continueUserActivity(Application& application, const foundation::UserActivity& activity,
                                    RestorationHandler restorationHandler) = 0;
  // The main window; the platform sets it when it loads the main interface.
  virtual std::shared_ptr<Window> window() const = 0;
  virtual void setWindow(std::shared_ptr<Window> window) = 0;
};

// The base of objects that take part in the platform's event handling.
class Responder {
 public:
  virtual ~Responder() = default;
};

}  // namespace tideway::platform::ui
