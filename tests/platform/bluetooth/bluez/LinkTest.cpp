#include "BluezFixture.hpp"
#include "json/JsonText.hpp"

namespace tideway::testing {
namespace {

using json::JsonObject;

class LinkTest : public BluezFixture {
 protected:
  static constexpr const char* kAddress = "C0:FF:EE:00:00:01";

  void prepareWorld() override {
    addAdapter();
    device = addDevice(kAddress, "{'Name': <'Thermo'>, 'RSSI': <int16 -50>}");
    const auto service = addService(device, 0x0a, "0000181a-0000-1000-8000-00805f9b34fb");
    addCharacteristic(service, 0x0b, "00002a6e-0000-1000-8000-00805f9b34fb", "['read', 'notify']", "[byte 0x0a, 0x01]");
  }

  bool connectedInBlueZ() {
    auto reply = callMock(device, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.bluez.Device1", "Connected"));
    return reply.ok() && reply.body.child(0).unboxed().boolean().value_or(false);
  }

  std::string device;
};

TEST_F(LinkTest, ConnectResolvesOnceTheServicesAreResolved) {
  const std::string id = knownDevice(kAddress);
  setBehaviour(device, "{'connect': <'link-only'>}");
  auto connecting = call("connect", JsonObject{{"deviceId", id}, {"timeout", 60000}});
  settle();
  EXPECT_TRUE(connectedInBlueZ());
  EXPECT_TRUE(connecting->answers.empty());  // linked, but BlueZ has not resolved the services yet
  updateProperties(device, "org.bluez.Device1", "{'ServicesResolved': <true>}");
  ASSERT_EQ(connecting->answers.size(), 1u);
  EXPECT_TRUE(connecting->answers[0].ok) << connecting->answers[0].message;
  auto services = answerOf("getServices", JsonObject{{"deviceId", id}});
  EXPECT_EQ(services.data->getArray("services")->size(), 1u);
}

TEST_F(LinkTest, ServicesThatNeverResolveEndTheAttempt) {
  const std::string id = knownDevice(kAddress);
  setBehaviour(device, "{'connect': <'link-only'>}");
  auto connecting = call("connect", JsonObject{{"deviceId", id}, {"timeout", 60000}});
  advance(29);
  EXPECT_TRUE(connecting->answers.empty());
  advance(1);
  ASSERT_FALSE(connecting->answers.empty());
  EXPECT_EQ(connecting->answers[0].message, "The peripheral's services were not resolved in time.");
  EXPECT_FALSE(connectedInBlueZ());  // the half-made link is taken down
}

TEST_F(LinkTest, RefusedConnectionsFailWithTheirReason) {
  const std::string id = knownDevice(kAddress);
  struct Case {
    const char* behaviour;
    const char* message;
  };
  for (const Case& refusal : {Case{"org.bluez.Error.Failed", "The connection failed."},
                              Case{"hang", "The connection failed."}}) {  // no answer within the call's time-out
    setBehaviour(device, std::string("{'connect': <'") + refusal.behaviour + "'>}");
    auto connecting = call("connect", JsonObject{{"deviceId", id}, {"timeout", 60000}});
    settle();
    ASSERT_FALSE(connecting->answers.empty()) << refusal.behaviour;
    EXPECT_EQ(connecting->answers[0].message, refusal.message) << refusal.behaviour;
  }
}

TEST_F(LinkTest, EveryLossOfTheLinkIsReported) {
  const std::string id = connectedDevice(kAddress);
  // Asked for: disconnect resolves, and the watch reports it.
  EXPECT_TRUE(answerOf("disconnect", JsonObject{{"deviceId", id}}).ok);
  EXPECT_FALSE(connectedInBlueZ());
  EXPECT_EQ(eventNames(), std::vector<std::string>{"disconnected|" + id});
  // The peripheral drops the link.
  events.clear();
  ASSERT_TRUE(answerOf("connect", JsonObject{{"deviceId", id}}).ok);
  mock("DropLink", g_variant_new("(o)", device.c_str()));
  EXPECT_EQ(eventNames(), std::vector<std::string>{"disconnected|" + id});
  EXPECT_EQ(answerOf("read", JsonObject{{"deviceId", id}, {"service", "181A"}, {"characteristic", "2A6E"}}).message,
            "Not connected to device.");
  // BlueZ forgets the device while it is connected.
  events.clear();
  ASSERT_TRUE(answerOf("connect", JsonObject{{"deviceId", id}}).ok);
  mock("ForgetDevice", g_variant_new("(o)", device.c_str()));
  EXPECT_EQ(eventNames(), std::vector<std::string>{"disconnected|" + id});
  auto again = answerOf("connect", JsonObject{{"deviceId", id}});
  EXPECT_EQ(again.message, "The connection failed.");
}

TEST_F(LinkTest, CancellingAPendingAttemptDisconnects) {
  const std::string id = knownDevice(kAddress);
  setBehaviour(device, "{'connect': <'link-only'>}");
  auto connecting = call("connect", JsonObject{{"deviceId", id}});
  advance(10);  // the plugin's connection time-out cancels the attempt
  ASSERT_FALSE(connecting->answers.empty());
  EXPECT_EQ(connecting->answers[0].message, "Connection timeout");
  EXPECT_FALSE(connectedInBlueZ());
}

}  // namespace
}  // namespace tideway::testing
