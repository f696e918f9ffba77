#pragma once

#include <memory>

#include "platform/ui/ViewController.hpp"

namespace tideway::runtime {

class Launch;

// The host: the root view controller of the main window. When its view loads it launches (Launch:
// the command line, the configuration, the backends, the plugins, the transport); the session it
// opens lasts until the application terminates.
class HostViewController : public platform::ui::ViewController {
 public:
  HostViewController();
  ~HostViewController() override;

  // Registers the host as the application's main interface.
  static void registerAsMainInterface();

 protected:
  void viewDidLoad() override;

 private:
  std::unique_ptr<Launch> session_;
};

}  // namespace tideway::runtime
