#include "runtime/BluetoothBackend.hpp"

#include "host/HostLog.hpp"
#include "platform/bluetooth/CentralManagerFactory.hpp"
#include "platform/bluetooth/sim/SimulatedRadio.hpp"
#include "runtime/Backends.hpp"
#include "runtime/SimulationControl.hpp"

namespace tideway::runtime {

namespace bluetooth = platform::bluetooth;
using json::JsonObject;

namespace {

std::optional<bluetooth::sim::World> loadWorld(const HostEnvironment& environment, std::string& error) {
  // A world from the command line is relative to the working directory, one from the file to the file.
  if (environment.commandLine.worldPath) return bluetooth::sim::loadWorldFile(*environment.commandLine.worldPath, error);
  if (auto path = environment.config.bluetooth.getString("world")) {
    return bluetooth::sim::loadWorldFile(environment.config.resolvePath(*path), error);
  }
  auto world = bluetooth::sim::parseWorld(kDemoWorldText, error);
  if (!world) error = "the built-in demo world: " + error;
  return world;
}

void registerOperations(SimulationControl& simulation, const std::shared_ptr<bluetooth::sim::SimulatedRadio>& radio) {
  simulation.registerOperation("ble.adapter", [radio](const JsonObject& command) {
    return radio->setAdapterState(command.getString("state").value_or(""));
  });
  simulation.registerOperation("ble.drop", [radio](const JsonObject& command) {
    return radio->dropLink(command.getString("peripheral").value_or(""), command.getString("error"));
  });
  simulation.registerOperation("ble.notify", [radio](const JsonObject& command) {
    return radio->sendValue(command.getString("peripheral").value_or(""), command.getString("service").value_or(""),
                            command.getString("characteristic").value_or(""), command.getString("value").value_or(""));
  });
}

}  // namespace

BluetoothBackend::BluetoothBackend() = default;

BluetoothBackend::~BluetoothBackend() {
  bluetooth::installCentralManagerFactory(nullptr);
  if (radio_) radio_->setReporter(nullptr);
}

void BluetoothBackend::install(const HostEnvironment& environment) {
  const std::string backend = environment.config.bluetooth.getString("backend").value_or("sim");
  if (backend == "none") return;  // a machine without Bluetooth: centrals report "unsupported"
  if (backend != "sim") throw BackendError("unknown Bluetooth backend \"" + backend + "\" (sim or none)");

  std::string error;
  auto world = loadWorld(environment, error);
  if (!world) throw BackendError(error);
  radio_ = bluetooth::sim::SimulatedRadio::make(std::move(*world));
  SimulationControl& simulation = environment.simulation;
  radio_->setReporter([&simulation](JsonObject report) { simulation.report(std::move(report)); });
  registerOperations(simulation, radio_);
  bluetooth::installCentralManagerFactory(radio_);
}

}  // namespace tideway::runtime
