#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tideway::platform::bluetooth::sim {
class SimulatedRadio;
}

namespace tideway::runtime {

struct HostEnvironment;

// The Bluetooth backend the configuration asks for ("bluetooth": {"backend": "sim" | "none", "world":
// FILE}; --world FILE wins over the file's world), installed as the platform's central factory. The
// simulated radio takes "ble.adapter", "ble.drop" and "ble.notify" and reports what centrals write.
class BluetoothBackend {
 public:
  BluetoothBackend();
  ~BluetoothBackend();
  BluetoothBackend(const BluetoothBackend&) = delete;
  BluetoothBackend& operator=(const BluetoothBackend&) = delete;

  // Throws BackendError for an unknown backend or a world that cannot be read.
  void install(const HostEnvironment& environment);

 private:
  std::shared_ptr<platform::bluetooth::sim::SimulatedRadio> radio_;
};

// The world a simulated radio uses when none is configured (examples/worlds/demo.json, built in).
extern const char* const kDemoWorldText;

}  // namespace tideway::runtime
