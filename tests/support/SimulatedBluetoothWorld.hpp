#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bluetooth/sim/SimulatedRadio.hpp"
#include "support/BluetoothWorld.hpp"

namespace tideway::testing {

// The world on the simulated radio, in this process: commands go to the radio's verbs (a command the
// world cannot take fails the test), and settling runs the dispatch queues until the process is
// quiescent.
class SimulatedBluetoothWorld : public BluetoothWorld {
 public:
  explicit SimulatedBluetoothWorld(platform::bluetooth::sim::World world);
  ~SimulatedBluetoothWorld() override;
  SimulatedBluetoothWorld(const SimulatedBluetoothWorld&) = delete;
  SimulatedBluetoothWorld& operator=(const SimulatedBluetoothWorld&) = delete;

  static std::unique_ptr<BluetoothWorld> make(const std::string& worldJson);

  void setAdapterState(platform::bluetooth::ManagerState state) override;
  void dropLink(const platform::bluetooth::UUID& peripheral) override;
  void sendValue(const platform::bluetooth::UUID& peripheral, const platform::bluetooth::UUID& service,
                 const platform::bluetooth::UUID& characteristic, platform::foundation::Data value) override;
  std::vector<WrittenValue> writes() const override;
  std::shared_ptr<platform::bluetooth::Peripheral> peripheral(const platform::bluetooth::UUID& id) override;
  platform::bluetooth::UUID identifier(const platform::bluetooth::UUID& peripheral) const override { return peripheral; }
  void settle() override;

 private:
  std::shared_ptr<platform::bluetooth::sim::SimulatedRadio> radio_;
  mutable std::mutex mutex_;  // guards writes_
  std::vector<WrittenValue> writes_;
};

}  // namespace tideway::testing
