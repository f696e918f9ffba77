/*
 * Runs the plugin inside the test process against a replaceable Bluetooth world. The test's
 * parameter picks the backend, and the rest goes through the common world interface. Set-up starts
 * hosting, then makes a world, then the plugin; tear-down goes the opposite way once everything is
 * quiet.
 */
#include "PluginFixture.hpp"

#include <fstream>
#include <sstream>

#include "platform/dispatch/Clock.hpp"
#include "support/BluezMockWorld.hpp"
#include "support/SimulatedBluetoothWorld.hpp"

namespace tideway::testing {

// Becomes part of the test's name, where GoogleTest allows only letters, digits and underscores;
// PrintTo is free to use readable text.
std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::bluez ? "bluez" : "sim";
}

void PrintTo(Backend backend, std::ostream* out) { *out << (backend == Backend::bluez ? "BlueZ" : "the simulated radio"); }

void PluginFixture::SetUp() {
  startHosting();
  useWorld(worldWithAdapter({"poweredOn"}));
  makePlugin();
}

void PluginFixture::TearDown() {
  settle();
  // The clock is shared by the whole process, so timers left here could fire in the next test.
  platform::dispatch::Clock::shared().discardPendingTimers();
  plugin.reset();
  world.reset();
  stopHosting();
}

std::unique_ptr<BluetoothWorld> PluginFixture::makeWorld(const std::string& worldJson) {
  return onBluez() ? BluezMockWorld::make(worldJson) : SimulatedBluetoothWorld::make(worldJson);
}

void PluginFixture::useWorld(const std::string& worldJson) {
  auto next = makeWorld(worldJson);
  // On failure the old world stays in place, and only this function returns early.
  ASSERT_TRUE(next);
  world = std::move(next);
}

std::string PluginFixture::deviceId(const platform::bluetooth::UUID& peripheral) const {
  return world->identifier(peripheral).uuidString();
}

void PluginFixture::settle() {
  if (world) world->settle();
}

std::string fixtureText(const std::string& path) {
  std::ifstream in(std::string(TIDEWAY_FIXTURES) + "/" + path);
  EXPECT_TRUE(in) << "no fixture " << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string worldWithAdapter(const std::vector<std::string>& states) {
  std::string adapter;
  // The states {"a", "b"} become "a","b", and none gives an empty array.
  for (const auto& state : states) adapter += (adapter.empty() ? "\"" : ",\"") + state + "\"";
  return R"({"adapter": [)" + adapter + R"(], "peripherals": [{
    "id": "11111111-2222-3333-4444-555555555555", "name": "Thermo",
    "advertisement": {"intervalMs": 100, "serviceUuids": ["181A"]},
    "services": [{"uuid": "181A", "characteristics": [
      {"uuid": "2A6E", "properties": ["read", "write", "notify"], "value": "0a01",
       "descriptors": [{"uuid": "2902", "value": 0}, {"uuid": "2901", "value": "Temperature"}]}]}]}]})";
}

}  // namespace tideway::testing
