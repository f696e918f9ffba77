#pragma once

#include <optional>
#include <string>

#include "runtime/BluetoothSimulation.hpp"

namespace tideway::runtime {

struct HostEnvironment;

// The Bluetooth backend the configuration asks for ("bluetooth": {"backend": "sim" | "none", "world":
// FILE}; --world FILE wins over the file's world), installed as the platform's central factory, with the
// simulated radio's commands and reports on the bridge.
class BluetoothBackend {
 public:
  BluetoothBackend();
  ~BluetoothBackend();
  BluetoothBackend(const BluetoothBackend&) = delete;
  BluetoothBackend& operator=(const BluetoothBackend&) = delete;

  // The reason when the backend cannot be set up; nothing when all is well.
  std::optional<std::string> install(const HostEnvironment& environment);

 private:
  BluetoothSimulation simulation_;
};

// The world a simulated radio uses when none is configured (examples/worlds/demo.json, built in).
extern const char* const kDemoWorldText;

}  // namespace tideway::runtime
