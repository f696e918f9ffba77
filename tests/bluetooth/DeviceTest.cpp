// The registry and Device's own bookkeeping, in this process.
#include <gtest/gtest.h>

#include "PluginFixture.hpp"
#include "bluetooth/BluetoothLog.hpp"
#include "bluetooth/Device.hpp"

namespace tideway::testing {
namespace {

std::string logged(const std::string& text) { return std::string(bluetooth::kLogPrefix) + " " + text; }

// n must be a single digit: the literal holds 35 characters and n supplies the 36th. With a longer
// number the parse would yield nothing and the dereference would be invalid.
platform::bluetooth::UUID peripheralNumber(int n) {
  return *platform::bluetooth::UUID::fromIdentifierString("A0000000-0000-4000-8000-00000000000" + std::to_string(n));
}

class DeviceTest : public PluginFixture {
 protected:
  // The order matters: the base fixture is set up first, then the world is chosen, and only then
  // is the plugin initialized against it.
  void SetUp() override {
    PluginFixture::SetUp();
    useWorld(fixtureText("bluetooth/gatt.json"));
    answerOf("initialize");
  }
};

TEST_P(DeviceTest, APeripheralHasOneDeviceWhateverObjectReportsIt) {
  const auto good = world->peripheral(peripheralNumber(1));
  auto device = plugin->getOrCreateDevice(good);
  EXPECT_EQ(plugin->getOrCreateDevice(good), device);
  EXPECT_EQ(device->getId(), deviceId(peripheralNumber(1)));

  logLines.clear();
  // An update carrying another peripheral's UUID is refused with a warning, and the device keeps
  // the peripheral it had.
  device->updatePeripheral(world->peripheral(peripheralNumber(2)));
  EXPECT_EQ(device->getPeripheral(), good);
  EXPECT_EQ(logLines, std::vector<std::string>{logged("Warning: Attempted to update peripheral with different UUID")});

  // A second "initialize" keeps the registry: the id still addresses the same device.
  answerOf("initialize");
  EXPECT_EQ(plugin->getOrCreateDevice(good), device);
}

TEST_P(DeviceTest, ATimeOutLogsTheDiscoveryCountersBeforeItRejects) {
  auto device = plugin->getOrCreateDevice(world->peripheral(peripheralNumber(4)));  // links, but offers no services
  std::vector<std::string> answers;
  // The callback gathers every answer, so the check below also shows that the time-out rejects
  // just once.
  device->setOnConnected(2, false, [&](bool ok, const std::string& message) { answers.push_back((ok ? "ok " : "fail ") + message); });
  // Stops one millisecond short of the two-second limit; the next step ends at 2.001 seconds, just
  // past it.
  advance(1.999);
  EXPECT_TRUE(answers.empty());
  // Drops what connecting logged, leaving only the lines written by the time-out itself.
  logLines.clear();
  advance(0.002);
  EXPECT_EQ(answers, std::vector<std::string>{"fail Connection timeout"});
  EXPECT_EQ(logLines, (std::vector<std::string>{logged("setTimeout 0 0 0 0"), logged("Reject connect Connection timeout")}));
}

TEST_P(DeviceTest, RequestKeysUseTheWideFormOfShortUuids) {
  // Both spellings must give the same key, or a request stored under the short form would not be
  // found under the long one.
  EXPECT_EQ(bluetooth::keyText(*platform::bluetooth::UUID::fromString("180d")), "0000180D-0000-1000-8000-00805F9B34FB");
  EXPECT_EQ(bluetooth::keyText(*platform::bluetooth::UUID::fromString("0000180D-0000-1000-8000-00805f9b34fb")),
            "0000180D-0000-1000-8000-00805F9B34FB");
}

// Runs each test of the suite once per backend, so the expectations, log lines included, must hold
// for both.
INSTANTIATE_TEST_SUITE_P(, DeviceTest, ::testing::Values(Backend::simulated, Backend::bluez), backendName);

}  // namespace
}  // namespace tideway::testing
