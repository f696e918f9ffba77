#pragma once

#include <memory>

namespace tideway::runtime {

class SimulationControl;

// The simulated side of the application object: "clock.advance", "app.state", "app.openUrl",
// "app.continueActivity", and a URL opener that reports what the application opened ("app.opened").
class AppSimulation {
 public:
  void install(SimulationControl& simulation);
  ~AppSimulation();
};

}  // namespace tideway::runtime
