#pragma once

#include <optional>
#include <string>

#include "runtime/BluetoothSimulation.hpp"

namespace tideway::platform::bluetooth::bluez {
class BluezBackend;
}

namespace tideway::runtime {

struct HostEnvironment;

// The Bluetooth backend the configuration asks for, installed as the platform's central factory:
// "bluetooth": {"backend": "sim" | "bluez" | "auto" | "none", "world": FILE, "adapter": ADDRESS}. "auto" (the
// default of the window; stdio and serve default to "sim") is BlueZ when org.bluez is on the system bus,
// else none. --world FILE wins over the file's world; the simulated radio's commands and reports are on
// the bridge.
class BluetoothBackend {
 public:
  BluetoothBackend();
  ~BluetoothBackend();
  BluetoothBackend(const BluetoothBackend&) = delete;
  BluetoothBackend& operator=(const BluetoothBackend&) = delete;

  // Throws BackendError for an unknown backend or a world that cannot be read.
  void install(const HostEnvironment& environment);

 private:
  void installBlueZ(const HostEnvironment& environment, bool automatic);

  BluetoothSimulation simulation_;
  std::shared_ptr<platform::bluetooth::bluez::BluezBackend> blueZ_;
};

// The world a simulated radio uses when none is configured (examples/worlds/demo.json, built in).
extern const char* const kDemoWorldText;

}  // namespace tideway::runtime
