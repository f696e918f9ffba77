#include "runtime/Backends.hpp"

#include "runtime/AppSimulation.hpp"
#include "runtime/BluetoothBackend.hpp"
#include "runtime/NotificationsBackend.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/RuntimeBridge.hpp"
#include "runtime/SimulationControl.hpp"
#include "runtime/UiSimulation.hpp"

namespace tideway::runtime {

struct Backends::Parts {
  AppSimulation app;
  UiSimulation ui;
  BluetoothBackend bluetooth;
  NotificationsBackend notifications;
};

Backends::Backends(const HostEnvironment& environment) : parts_(std::make_unique<Parts>()) {
  parts_->app.install(environment.simulation);
  if (auto problem = parts_->ui.install(environment.config.ui, environment.simulation); !problem.empty()) failure_ = problem;
  if (failure_.empty()) {
    if (auto failure = parts_->bluetooth.install(environment)) failure_ = *failure;
  }
  if (failure_.empty()) {
    if (auto failure = parts_->notifications.install(environment)) failure_ = "notifications: " + *failure;
  }
}

Backends::~Backends() = default;

}  // namespace tideway::runtime
