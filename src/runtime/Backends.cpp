#include "runtime/Backends.hpp"

#include "runtime/AppSimulation.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/RuntimeBridge.hpp"
#include "runtime/SimulationControl.hpp"

namespace tideway::runtime {

struct Backends::Parts {
  AppSimulation app;
};

Backends::Backends(const HostEnvironment& environment) : parts_(std::make_unique<Parts>()) {
  parts_->app.install(environment.simulation);
}

Backends::~Backends() = default;

}  // namespace tideway::runtime
