#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/Json.hpp"
#include "support/BluetoothPluginHost.hpp"
#include "support/BluetoothWorld.hpp"

namespace tideway::testing {

// The platform backends the plugin's bodies run against: the simulated radio, and BlueZ (its mock on a
// private system bus).
enum class Backend { simulated, bluez };

// Names the test after its backend ("FrameTest.IsEnabled…/sim", ".../bluez").
std::string backendName(const ::testing::TestParamInfo<Backend>& info);
void PrintTo(Backend backend, std::ostream* out);

// The BluetoothLe plugin in this process, on the manual clock, in a Bluetooth world given as JSON text
// and controlled through `world`, on the backend of the test's parameter: every body runs on each,
// instantiated with
//   INSTANTIATE_TEST_SUITE_P(, FrameTest, ::testing::Values(Backend::simulated, Backend::bluez), backendName);
// Calls are made as the host makes them (BluetoothPluginHost); settle() waits until the world and the
// plugin are quiet.
class PluginFixture : public ::testing::TestWithParam<Backend>, public BluetoothPluginHost {
 protected:
  void SetUp() override;
  void TearDown() override;

  bool onBluez() const { return GetParam() == Backend::bluez; }
  // The world on this test's backend. Nothing (and a failed test) when the text is no world, or one the
  // backend cannot make.
  std::unique_ptr<BluetoothWorld> makeWorld(const std::string& worldJson);
  // Replaces the world; the plugin sees it at its next "initialize".
  void useWorld(const std::string& worldJson);
  // The device id the plugin gives a peripheral of the world (the world file's id on the simulated radio).
  std::string deviceId(const platform::bluetooth::UUID& peripheral) const;
  void settle() override;

  std::unique_ptr<BluetoothWorld> world;
};

// The text of a file in tests/fixtures ("bluetooth/gatt.json").
std::string fixtureText(const std::string& path);

// A small world: the adapter's start-up states and one connectable peripheral with a readable,
// writable, notifying characteristic.
std::string worldWithAdapter(const std::vector<std::string>& states);

}  // namespace tideway::testing
