/*
 * Decides what answers Bluetooth in this process and hands it to the platform as the central
 * manager factory. The configured name, or a default that depends on the command, leads to BlueZ
 * over the system bus or to a simulated radio built from a world description. On the simulated
 * path the factory and the bridge commands share one radio, so both act on the same world. Some
 * choices end without a factory, and the destructor clears the factory in every case.
 */
#include "runtime/BluetoothBackend.hpp"

#include <future>

#include "host/HostLog.hpp"
#include "platform/bluetooth/CentralManagerFactory.hpp"
#include "platform/bluetooth/bluez/BluezBackend.hpp"
#include "platform/bluetooth/sim/SimulatedRadio.hpp"
#include "platform/dbus/Connection.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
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
  // Neither the command line nor the configuration named a world. The prefix added on failure
  // tells the reader that the message is not about a file of theirs.
  auto world = bluetooth::sim::parseWorld(kDemoWorldText, error);
  if (!world) error = "the built-in demo world: " + error;
  return world;
}

// Whether BlueZ is on the system bus now (asked once, at start-up, with a short time-out).
bool blueZIsThere(platform::dbus::Connection& bus) {
  // The reply arrives on the probe's own queue while this thread blocks on the future, which turns
  // the asynchronous call into a plain yes or no.
  std::promise<bool> answer;
  auto queue = platform::dispatch::DispatchQueue::makeSerial("bluez-probe");
  bus.call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", "org.bluez")},
           std::chrono::seconds(2), queue, [&answer](platform::dbus::Reply reply) {
             // An error reply, or a body whose first child is not a boolean, counts as "not
             // there".
             answer.set_value(reply.ok() && reply.body.child(0).boolean().value_or(false));
           });
  return answer.get_future().get();
}

}  // namespace

BluetoothBackend::BluetoothBackend() = default;

// The body runs before the members are destroyed, so the factory is cleared while blueZ_ and
// simulation_ still exist.
BluetoothBackend::~BluetoothBackend() { bluetooth::installCentralManagerFactory(nullptr); }

void BluetoothBackend::install(const HostEnvironment& environment) {
  // The window is the application on this machine; stdio and serve are development, on the simulated radio.
  const bool inWindow = environment.commandLine.command == CommandLine::Command::runWindow;
  const std::string backend = environment.config.bluetooth.getString("backend").value_or(inWindow ? "auto" : "sim");
  if (backend == "none") return;  // a machine without Bluetooth: centrals report "unsupported"
  if (backend == "bluez" || backend == "auto") return installBlueZ(environment, backend == "auto");
  if (backend != "sim") throw BackendError("unknown Bluetooth backend \"" + backend + "\" (sim, bluez, auto or none)");

  std::string error;
  auto world = loadWorld(environment, error);
  if (!world) throw BackendError(error);
  auto radio = bluetooth::sim::SimulatedRadio::make(std::move(*world));
  // This copy of the pointer has to be made before the next line moves it away: simulation_
  // dereferences the radio as soon as it gets it.
  simulation_.install(environment.simulation, radio);
  bluetooth::installCentralManagerFactory(std::move(radio));
}

void BluetoothBackend::installBlueZ(const HostEnvironment& environment, bool automatic) {
  std::string error;
  auto bus = platform::dbus::Connection::open(platform::dbus::Bus::system, error);
  // An explicit "bluez" fails only when the bus cannot be opened. A bus without org.bluez is
  // logged and leaves no factory, for "bluez" and "auto" alike.
  if (!bus && !automatic) throw BackendError("the Bluetooth backend \"bluez\" needs the system bus: " + error);
  if (!bus || !blueZIsThere(*bus)) {
    host::HostLog::info(bus ? "Bluetooth: BlueZ (org.bluez) is not on the system bus, so Bluetooth is unavailable"
                            : "Bluetooth: the system bus cannot be reached (" + error + "), so Bluetooth is unavailable");
    return;
  }
  bluetooth::bluez::BluezSettings settings;
  settings.applicationId = environment.config.appId;
  settings.adapterAddress = environment.config.bluetooth.getString("adapter");
  blueZ_ = bluetooth::bluez::BluezBackend::make(std::move(bus), std::move(settings));
  bluetooth::installCentralManagerFactory(blueZ_);
}

}  // namespace tideway::runtime
