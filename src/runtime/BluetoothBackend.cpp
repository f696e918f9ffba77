#include "runtime/BluetoothBackend.hpp"

#include "host/HostLog.hpp"
#include "platform/bluetooth/CentralManagerFactory.hpp"
#include "platform/bluetooth/sim/SimulatedRadio.hpp"
#include "runtime/Backends.hpp"

namespace tideway::runtime {

namespace bluetooth = platform::bluetooth;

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

}  // namespace

BluetoothBackend::BluetoothBackend() = default;

BluetoothBackend::~BluetoothBackend() { bluetooth::installCentralManagerFactory(nullptr); }

std::optional<std::string> BluetoothBackend::install(const HostEnvironment& environment) {
  const std::string backend = environment.config.bluetooth.getString("backend").value_or("sim");
  if (backend == "none") return std::nullopt;  // a machine without Bluetooth: centrals report "unsupported"
  if (backend != "sim") return "unknown Bluetooth backend \"" + backend + "\" (sim or none)";

  std::string error;
  auto world = loadWorld(environment, error);
  if (!world) return error;
  auto radio = bluetooth::sim::SimulatedRadio::make(std::move(*world));
  simulation_.install(environment.simulation, radio);
  bluetooth::installCentralManagerFactory(std::move(radio));
  return std::nullopt;
}

}  // namespace tideway::runtime
