#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Application.hpp"
#include "platform/ui/ViewController.hpp"

namespace tideway::platform::ui {

// Classes the application main loop creates by name: application delegates, and the main interface
// (the root view controller of the main window, which the host provides).
class ClassRegistry {
 public:
  using DelegateFactory = std::function<std::unique_ptr<ApplicationDelegate>()>;
  using InterfaceFactory = std::function<std::shared_ptr<ViewController>()>;

  static void registerDelegateClass(const std::string& className, DelegateFactory factory);
  static void registerMainInterface(InterfaceFactory factory);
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
