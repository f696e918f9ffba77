#pragma once

#include <memory>

#include "platform/ui/ViewController.hpp"

namespace tideway::runtime {

// The host: the root view controller of the main window. When its view loads it reads the command line
// and the configuration, chooses the backends, creates the plugins by their class names, runs their load
// hooks and starts the transport. It owns all of these until the application terminates.
class HostViewController : public platform::ui::ViewController {
 public:
  HostViewController();
  ~HostViewController() override;

  // Registers the host as the application's main interface.
  static void registerAsMainInterface();

 protected:
  void viewDidLoad() override;

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

}  // namespace tideway::runtime
