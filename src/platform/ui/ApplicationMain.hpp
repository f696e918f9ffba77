#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Application.hpp"
#include "platform/ui/ViewController.hpp"

namespace tideway::platform::ui {

// An event loop of the platform's that runs the application instead of the plain main queue: the
// desktop's, which also runs the windows. ApplicationMain asks it first whether this launch is its own.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Before anything of the application exists. False when the launch was handed to an instance of the
  // application that already runs (or cannot happen); ApplicationMain then ends with `exitStatus`.
  virtual bool claimLaunch(int& exitStatus) = 0;
  // Ends the launch (the application becomes active, or takes the state its windows are in), then runs
  // the main queue and the platform's events until Application::terminate.
  virtual void run(Application& application) = 0;
};

// Classes the application main loop creates by name: application delegates, and the main interface
// (the root view controller of the main window, which the host provides).
class ClassRegistry {
 public:
  using DelegateFactory = std::function<std::unique_ptr<ApplicationDelegate>()>;
  using InterfaceFactory = std::function<std::shared_ptr<ViewController>()>;
  // Makes the event loop for a command line, or nothing when the plain main queue runs it.
  using EventLoopFactory = std::function<std::unique_ptr<EventLoop>(const std::vector<std::string>& arguments)>;

  static void registerDelegateClass(const std::string& className, DelegateFactory factory);
  static void registerMainInterface(InterfaceFactory factory);
  static void registerEventLoop(EventLoopFactory factory);
};

// Registers a delegate class at static-initialisation time: TIDEWAY_REGISTER_DELEGATE_CLASS(AppDelegate).
#define TIDEWAY_REGISTER_DELEGATE_CLASS(Type)                                                                    \
  static const bool registered##Type = [] {                                                                    \
    ::tideway::platform::ui::ClassRegistry::registerDelegateClass(#Type, [] { return std::make_unique<Type>(); }); \
    return true;                                                                                               \
  }()

// The application main loop: creates the shared application (only the default class exists, so
// principalClassName must be absent) and the delegate by its class name, loads the main interface into
// the main window, finishes the launch and runs the main queue until the application terminates.
// Returns 0 when the application terminated normally; a non-zero exit status ends the process with it.
int ApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
                    const std::optional<std::string>& delegateClassName);

}  // namespace tideway::platform::ui
