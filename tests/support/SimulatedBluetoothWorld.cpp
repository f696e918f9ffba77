/*
 * Puts a simulated radio behind the central manager factory for as long as the object lives, so
 * code that asks the factory for Bluetooth reaches the simulated world. Commands from a test go
 * straight to the radio, and writes come back through a reporter callback into a list kept under a
 * mutex. The constructor and destructor mirror each other: reporter and factory are set on entry
 * and taken back on exit.
 */
#include "support/SimulatedBluetoothWorld.hpp"

#include <gtest/gtest.h>

#include "platform/bluetooth/CentralManagerFactory.hpp"
#include "platform/bluetooth/sim/SimulatedPeripheral.hpp"
#include "platform/dispatch/Activity.hpp"

namespace tideway::testing {

namespace bluetooth = platform::bluetooth;
namespace sim = platform::bluetooth::sim;

namespace {

// Only the two refusals named here fail the test; another refusal passes without a word.
// ADD_FAILURE records the failure and lets the test run on.
void expectTaken(const std::optional<sim::CommandRefusal>& refusal, const bluetooth::UUID& peripheral) {
  if (refusal == sim::CommandRefusal::noSuchPeripheral) {
    ADD_FAILURE() << "the world has no peripheral " << peripheral.uuidString();
  } else if (refusal == sim::CommandRefusal::noSuchCharacteristic) {
    ADD_FAILURE() << "peripheral " << peripheral.uuidString() << " has no such characteristic";
  }
}

}  // namespace

SimulatedBluetoothWorld::SimulatedBluetoothWorld(sim::World world) : radio_(sim::SimulatedRadio::make(std::move(world))) {
  radio_->setWriteReporter([this](const sim::WriteReport& write) {
    std::lock_guard lock(mutex_);
    writes_.push_back({write.peripheral, write.service, write.characteristic, write.descriptor, write.value, write.type});
  });
  bluetooth::installCentralManagerFactory(radio_);
}

SimulatedBluetoothWorld::~SimulatedBluetoothWorld() {
  // Uninstalls the factory only if it is still this radio, so a world installed later keeps its
  // place.
  if (bluetooth::installedCentralManagerFactory() == radio_) bluetooth::installCentralManagerFactory(nullptr);
  // The reporter captures this, and the radio is shared and may outlive this object, so the
  // callback must be cleared here.
  radio_->setWriteReporter(nullptr);
}

std::unique_ptr<BluetoothWorld> SimulatedBluetoothWorld::make(const std::string& worldJson) {
  std::string error;
  auto world = sim::parseWorld(worldJson, error);
  if (!world) {
    ADD_FAILURE() << "not a world: " << error;
    return nullptr;
  }
  return std::make_unique<SimulatedBluetoothWorld>(std::move(*world));
}

void SimulatedBluetoothWorld::setAdapterState(bluetooth::ManagerState state) { radio_->setAdapterState(state); }

void SimulatedBluetoothWorld::dropLink(const bluetooth::UUID& peripheral) {
  expectTaken(radio_->dropLink(peripheral), peripheral);
}

void SimulatedBluetoothWorld::sendValue(const bluetooth::UUID& peripheral, const bluetooth::UUID& service,
                                        const bluetooth::UUID& characteristic, platform::foundation::Data value) {
  expectTaken(radio_->sendValue(peripheral, service, characteristic, std::move(value)), peripheral);
}

std::vector<WrittenValue> SimulatedBluetoothWorld::writes() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the caller can walk it while new writes are reported.
  return writes_;
}

std::shared_ptr<bluetooth::Peripheral> SimulatedBluetoothWorld::peripheral(const bluetooth::UUID& id) {
  return radio_->peripheral(id);
}

void SimulatedBluetoothWorld::settle() { platform::dispatch::Activity::settle(); }

}  // namespace tideway::testing
