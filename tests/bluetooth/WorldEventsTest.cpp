// What the world does to a connected device, in this process: values the central writes reach the
// peripheral, the peripheral's own values reach a subscribed app, and a dropped link ends the device's
// link. The bodies speak to the world through BluetoothWorld only, so they run against any backend.
#include <gtest/gtest.h>

#include "PluginFixture.hpp"

namespace tideway::testing {
namespace {

using json::JsonObject;
using platform::bluetooth::UUID;
using platform::bluetooth::WriteType;

// The peripheral of worldWithAdapter().
const UUID kThermoId = *UUID::fromIdentifierString("11111111-2222-3333-4444-555555555555");
const UUID kEnvironment = *UUID::fromString("181A");
const UUID kTemperature = *UUID::fromString("2A6E");

class WorldEventsTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    thermo = deviceId(kThermoId);
    ASSERT_TRUE(answerOf("initialize").ok);
    ASSERT_TRUE(answerOf("getDevices", {{"deviceIds", json::JsonArray{thermo}}}).ok);
    auto link = call("connect", {{"deviceId", thermo}});
    advance(0.1);
    ASSERT_EQ(link->answers.size(), 1u);
    ASSERT_TRUE(link->answers[0].ok) << link->answers[0].message;
  }

  JsonObject temperature(JsonObject more = {}) const {
    JsonObject options{{"deviceId", thermo}, {"service", "181A"}, {"characteristic", "2A6E"}};
    for (std::size_t i = 0; i < more.size(); ++i) options.set(more.keys()[i], more.valueAt(i));
    return options;
  }

  std::vector<RecordedEvent> eventsNamed(const std::string& name) const {
    std::vector<RecordedEvent> found;
    for (const auto& event : events) {
      if (event.name == name) found.push_back(event);
    }
    return found;
  }

  std::string thermo;  // its device id
};

TEST_P(WorldEventsTest, EveryAcceptedWriteReachesThePeripheralInOrder) {
  EXPECT_TRUE(answerOf("write", temperature({{"value", "0A0b"}})).ok);
  EXPECT_TRUE(answerOf("writeWithoutResponse", temperature({{"value", "ff"}})).ok);  // dropped: not a property
  EXPECT_TRUE(answerOf("writeDescriptor", temperature({{"descriptor", "2901"}, {"value", "4869"}})).ok);
  const auto configuration = answerOf("writeDescriptor", temperature({{"descriptor", "2902"}, {"value", "0100"}}));
  if (onBluez()) {
    // BlueZ keeps the client characteristic configuration to itself: startNotifications is the way.
    EXPECT_EQ(configuration.message, "Writing is not permitted.");
  } else {
    EXPECT_TRUE(configuration.ok);
  }
  EXPECT_FALSE(answerOf("write", temperature({{"value", "zz"}})).ok);

  std::vector<WrittenValue> expected{
      {kThermoId, kEnvironment, kTemperature, std::nullopt, {0x0a, 0x0b}, WriteType::withResponse},
      {kThermoId, kEnvironment, kTemperature, *UUID::fromString("2901"), {0x48, 0x69}, WriteType::withResponse},
  };
  if (!onBluez()) {
    expected.push_back({kThermoId, kEnvironment, kTemperature, *UUID::fromString("2902"), {0x01, 0x00}, WriteType::withResponse});
  }
  EXPECT_EQ(world->writes(), expected);
}

TEST_P(WorldEventsTest, ValuesThePeripheralSendsReachTheAppOnlyWhileSubscribed) {
  const std::string event = "notification|" + thermo + "|181a|2a6e";
  world->sendValue(kThermoId, kEnvironment, kTemperature, {0x01});
  settle();
  EXPECT_TRUE(eventsNamed(event).empty());

  EXPECT_TRUE(answerOf("startNotifications", temperature()).ok);
  world->sendValue(kThermoId, kEnvironment, kTemperature, {0x0b, 0x02});
  settle();
  const auto heard = eventsNamed(event);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].data, (JsonObject{{"value", "0b02"}}));

  EXPECT_TRUE(answerOf("stopNotifications", temperature()).ok);
  world->sendValue(kThermoId, kEnvironment, kTemperature, {0x0c});
  settle();
  EXPECT_EQ(eventsNamed(event).size(), 1u);
  // The peripheral kept the value (the receiver, which stays after a stop, hears the read too).
  EXPECT_EQ(answerOf("read", temperature()).data, (JsonObject{{"value", "0c"}}));
}

TEST_P(WorldEventsTest, ADroppedLinkEndsTheDeviceLinkOnce) {
  world->dropLink(kThermoId);
  settle();
  EXPECT_EQ(eventsNamed("disconnected|" + thermo).size(), 1u);
  EXPECT_EQ(answerOf("read", temperature()).message, "Not connected to device.");

  world->dropLink(kThermoId);  // no link: nothing happens
  settle();
  EXPECT_EQ(eventsNamed("disconnected|" + thermo).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(, WorldEventsTest, ::testing::Values(Backend::simulated, Backend::bluez), backendName);

}  // namespace
}  // namespace tideway::testing
