#pragma once

#include <memory>

namespace tideway::platform::bluetooth::sim {
class SimulatedRadio;
}

namespace tideway::runtime {

class SimulationControl;

// The simulated radio on the bridge: the commands "ble.adapter", "ble.drop" and "ble.notify" become the
// radio's verbs, and every value a central writes is reported as "ble.written".
class BluetoothSimulation {
 public:
  BluetoothSimulation() = default;
  ~BluetoothSimulation();
  BluetoothSimulation(const BluetoothSimulation&) = delete;
  BluetoothSimulation& operator=(const BluetoothSimulation&) = delete;

  void install(SimulationControl& simulation, std::shared_ptr<platform::bluetooth::sim::SimulatedRadio> radio);

 private:
  std::shared_ptr<platform::bluetooth::sim::SimulatedRadio> radio_;
};

}  // namespace tideway::runtime
