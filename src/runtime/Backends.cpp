/*
 * Creates the simulated and backend parts as one object and installs each on the same host
 * environment.
 */
#include "runtime/Backends.hpp"

#include "runtime/AppSimulation.hpp"
#include "runtime/BluetoothBackend.hpp"
#include "runtime/NotificationsBackend.hpp"
#include "runtime/RuntimeBridge.hpp"
#include "runtime/SimulationControl.hpp"
#include "runtime/UiSimulation.hpp"

namespace tideway::runtime {

// Members are destroyed in reverse order, so notifications go first and the application simulation
// last.
struct Backends::Parts {
  AppSimulation app;
  UiSimulation ui;
  BluetoothBackend bluetooth;
  NotificationsBackend notifications;
};

Backends::Backends(const HostEnvironment& environment) : parts_(std::make_unique<Parts>()) {
  parts_->app.install(environment);
  parts_->ui.install(environment);
  parts_->bluetooth.install(environment);
  parts_->notifications.install(environment);
}

Backends::~Backends() = default;

}  // namespace tideway::runtime
