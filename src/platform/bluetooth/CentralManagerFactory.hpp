#pragma once

#include <memory>

#include "platform/bluetooth/CentralManager.hpp"

namespace tideway::platform::bluetooth {

// Makes centrals on the backend the runtime chose (the simulated radio, later the desktop's stack).
// The runtime installs one at start-up; code that needs a central asks makeCentralManager and never
// knows which backend answers.
class CentralManagerFactory {
 public:
  virtual ~CentralManagerFactory() = default;
  virtual std::shared_ptr<CentralManager> makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate) = 0;
};

// Any thread. Passing nothing uninstalls.
void installCentralManagerFactory(std::shared_ptr<CentralManagerFactory> factory);
std::shared_ptr<CentralManagerFactory> installedCentralManagerFactory();

// Main thread. A new central on the installed backend; without one, a central that reports the
// unsupported state and does nothing else.
std::shared_ptr<CentralManager> makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate);

}  // namespace tideway::platform::bluetooth
