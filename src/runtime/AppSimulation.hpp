#pragma once

#include <memory>

namespace tideway::runtime {

struct HostEnvironment;

// The simulated side of the application object: "clock.advance", "app.state", "app.openUrl",
// "app.continueActivity", and a URL opener that reports what the application opened ("app.opened").
class AppSimulation {
 public:
  AppSimulation() = default;
  ~AppSimulation();
  AppSimulation(const AppSimulation&) = delete;
  AppSimulation& operator=(const AppSimulation&) = delete;

  // Never fails.
  void install(const HostEnvironment& environment);
};

}  // namespace tideway::runtime
