/*
 * Runs the plugin's GATT calls against a mock device with one service, two characteristics and two
 * descriptors. prepareWorld builds it before the backend starts and keeps the object paths, which
 * the tests use to send notifications, set refusals or delays and read back what was written. Each
 * test first connects and stores the device id, because on() puts that id into the options of its
 * calls. Results are checked on both sides: the plugin's answers and events, and the writes the
 * mock recorded.
 */
#include "BluezFixture.hpp"
#include "json/JsonText.hpp"

namespace tideway::testing {
namespace {

using json::JsonObject;

class GattTest : public BluezFixture {
 protected:
  static constexpr const char* kAddress = "C0:FF:EE:00:00:01";

  // The objects are added from the top down, as each needs its parent's path. The paths are kept
  // for talking to the mock; the plugin is addressed by id and UUID.
  void prepareWorld() override {
    addAdapter();
    device = addDevice(kAddress, "{'Name': <'Thermo'>, 'RSSI': <int16 -50>}");
    const auto service = addService(device, 0x0a, "0000181a-0000-1000-8000-00805f9b34fb");
    // The MTU is a property of the characteristic in BlueZ, and getMtu is expected to return this
    // 185.
    temperature = addCharacteristic(service, 0x0b, "00002a6e-0000-1000-8000-00805f9b34fb",
                                    "['read', 'write', 'write-without-response', 'notify']", "[byte 0x0a, 0x01]",
                                    "{'MTU': <uint16 185>}");
    configuration = addDescriptor(temperature, 0x0d, "00002902-0000-1000-8000-00805f9b34fb", "[byte 0x00, 0x00]");
    description = addDescriptor(temperature, 0x0e, "00002901-0000-1000-8000-00805f9b34fb", "[byte 0x54, 0x65, 0x6d, 0x70]");
    // It has no value and no descriptors, so the service list is also checked for an empty
    // "descriptors".
    control = addCharacteristic(service, 0x10, "00002a9f-0000-1000-8000-00805f9b34fb", "['indicate', 'reliable-write']");
  }

  // Call it after id is set, since the id is copied in at this point. on("2A6E", {{"value",
  // "0b02"}}) gives deviceId, service, characteristic and value; a key in more that is already
  // there is set again.
  JsonObject on(const char* characteristic, JsonObject more = {}) {
    JsonObject options{{"deviceId", id}, {"service", "181A"}, {"characteristic", characteristic}};
    for (std::size_t i = 0; i < more.size(); ++i) options.set(more.keys()[i], more.valueAt(i));
    return options;
  }

  std::string device, temperature, configuration, description, control, id;
};

TEST_F(GattTest, TheServicesComeFromBlueZsObjectTree) {
  id = connectedDevice(kAddress);
  auto services = answerOf("getServices", JsonObject{{"deviceId", id}});
  // The whole text is compared, so the order of keys, characteristics and descriptors counts too.
  // The flags 'indicate' and 'reliable-write' show up as "indicate" and "extendedProperties".
  EXPECT_EQ(json::toJsonText(json::JsonValue(*services.data)),
            R"({"services":[{"uuid":"0000181a-0000-1000-8000-00805f9b34fb","characteristics":[)"
            R"({"uuid":"00002a6e-0000-1000-8000-00805f9b34fb","properties":{"broadcast":false,"read":true,)"
            R"("writeWithoutResponse":true,"write":true,"notify":true,"indicate":false,"authenticatedSignedWrites":false,)"
            R"("extendedProperties":false,"notifyEncryptionRequired":false,"indicateEncryptionRequired":false},)"
            R"("descriptors":[{"uuid":"00002902-0000-1000-8000-00805f9b34fb"},{"uuid":"00002901-0000-1000-8000-00805f9b34fb"}]},)"
            R"({"uuid":"00002a9f-0000-1000-8000-00805f9b34fb","properties":{"broadcast":false,"read":false,)"
            R"("writeWithoutResponse":false,"write":false,"notify":false,"indicate":true,"authenticatedSignedWrites":false,)"
            R"("extendedProperties":true,"notifyEncryptionRequired":false,"indicateEncryptionRequired":false},)"
            R"("descriptors":[]}]}]})");
  EXPECT_EQ(answerOf("getMtu", JsonObject{{"deviceId", id}}).data->getInt("value"), 185);
}

TEST_F(GattTest, ReadsWritesAndDescriptors) {
  id = connectedDevice(kAddress);
  EXPECT_EQ(answerOf("read", on("2A6E")).data->getString("value"), "0a01");
  EXPECT_TRUE(answerOf("write", on("2A6E", {{"value", "0b02"}})).ok);
  EXPECT_TRUE(answerOf("writeWithoutResponse", on("2A6E", {{"value", "0c"}})).ok);
  // A write without response is not confirmed by the device, so the queues are settled before the
  // mock is asked what it took.
  settle();
  // The write type proves that each method used its own kind of write: "request" waits for the
  // device's response, "command" does not.
  EXPECT_EQ(writesTo(temperature), (std::vector<std::pair<std::string, std::string>>{{"0b02", "request"}, {"0c", "command"}}));
  // The mock keeps the last written value, so the one byte of the second write has replaced both
  // bytes of the first.
  EXPECT_EQ(answerOf("read", on("2A6E")).data->getString("value"), "0c");
  // 54 65 6d 70 are the four bytes given to the descriptor in prepareWorld, "Temp" in ASCII.
  EXPECT_EQ(answerOf("readDescriptor", on("2A6E", {{"descriptor", "2901"}})).data->getString("value"), "54656d70");
  EXPECT_EQ(answerOf("readDescriptor", on("2A6E", {{"descriptor", "2902"}})).data->getString("value"), "0000");
  EXPECT_TRUE(answerOf("writeDescriptor", on("2A6E", {{"descriptor", "2901"}, {"value", "4869"}})).ok);
  // A descriptor write carries no type, so the second part is empty.
  EXPECT_EQ(writesTo(description), (std::vector<std::pair<std::string, std::string>>{{"4869", ""}}));
}

TEST_F(GattTest, NotificationsFlowWhileStarted) {
  id = connectedDevice(kAddress);
  const std::string event = "notification|" + id + "|181a|2a6e";
  ASSERT_TRUE(answerOf("startNotifications", on("2A6E")).ok);
  // A notification also changes the stored value, which is why the read after the second one gives
  // 0c01.
  notify(temperature, "[byte 0x0b, 0x01]");
  notify(temperature, "[byte 0x0c, 0x01]");
  // A read while notifications are on reaches the receiver once, not once more for BlueZ's echo.
  EXPECT_EQ(answerOf("read", on("2A6E")).data->getString("value"), "0c01");
  ASSERT_TRUE(answerOf("stopNotifications", on("2A6E")).ok);
  notify(temperature, "[byte 0x0d, 0x01]");
  std::vector<std::string> values;
  for (const auto& recorded : events) {
    // Other events may be in the list too, so the values are picked by the event's full name.
    if (recorded.name == event) values.push_back(*recorded.data->getString("value"));
  }
  // The first two values come from the notifications and the third from the read. 0d01 is absent
  // because it was sent after the stop.
  EXPECT_EQ(values, (std::vector<std::string>{"0b01", "0c01", "0c01"}));
}

// BlueZ answers InProgress to a second request while one is out; the plugin never sees it.
TEST_F(GattTest, RequestsToOneAttributeWaitTheirTurn) {
  id = connectedDevice(kAddress);
  // The delays keep a request out long enough for the next to overlap it. The characteristic and
  // the descriptor each get their own.
  setBehaviour(temperature, "{'delayMs': <50>}");
  setBehaviour(description, "{'delayMs': <50>}");
  // call() hands back a channel without waiting, unlike answerOf, so the four requests are under
  // way together until settle() runs them to their end.
  auto read = call("read", on("2A6E"));
  auto write = call("write", on("2A6E", {{"value", "0102"}}));
  auto descriptor = call("readDescriptor", on("2A6E", {{"descriptor", "2901"}}));
  auto subscribe = call("startNotifications", on("2A6E"));
  settle();
  for (const auto& channel : {read, write, descriptor, subscribe}) {
    // One answer each: no request is lost and none is answered twice.
    ASSERT_EQ(channel->answers.size(), 1u);
    EXPECT_TRUE(channel->answers[0].ok) << channel->answers[0].message;
  }
  // The read was made first and still gives the old value, so the write waited for it although
  // both were asked for at once.
  EXPECT_EQ(read->answers[0].data->getString("value"), "0a01");
  EXPECT_EQ(writesTo(temperature), (std::vector<std::pair<std::string, std::string>>{{"0102", "request"}}));
  EXPECT_EQ(descriptor->answers[0].data->getString("value"), "54656d70");
}

TEST_F(GattTest, BlueZsRefusalsReadAsThePlatformsErrors) {
  id = connectedDevice(kAddress);
  struct Case {
    const char* method;
    const char* behaviour;
    JsonObject options;
    const char* message;
  };
  // The same method can fail with different texts: a read refused with NotPermitted names reading,
  // while Failed gives the general message about the peripheral.
  const std::vector<Case> cases = {
      {"read", "{'ReadValue': <'org.bluez.Error.NotPermitted'>}", on("2A6E"), "Reading is not permitted."},
      {"write", "{'WriteValue': <'org.bluez.Error.NotPermitted'>}", on("2A6E", {{"value", "00"}}), "Writing is not permitted."},
      {"startNotifications", "{'StartNotify': <'org.bluez.Error.NotSupported'>}", on("2A6E"), "The operation is not supported."},
      {"read", "{'ReadValue': <'org.bluez.Error.Failed'>}", on("2A6E"), "The peripheral reported an error."},
      {"write", "{'WriteValue': <'org.bluez.Error.InvalidValueLength'>}", on("2A6E", {{"value", "00"}}),
       "The specified parameters are invalid."},
  };
  for (const auto& refusal : cases) {
    setBehaviour(temperature, refusal.behaviour);
    auto answer = answerOf(refusal.method, refusal.options);
    EXPECT_FALSE(answer.ok) << refusal.behaviour;
    EXPECT_EQ(answer.message, refusal.message) << refusal.behaviour;
    setBehaviour(temperature, "{'ReadValue': <''>, 'WriteValue': <''>, 'StartNotify': <''>}");
  }
  // A descriptor write that is refused reads the same as a refused characteristic write.
  setBehaviour(description, "{'WriteValue': <'org.bluez.Error.NotPermitted'>}");
  EXPECT_EQ(answerOf("writeDescriptor", on("2A6E", {{"descriptor", "2901"}, {"value", "00"}})).message,
            "Writing is not permitted.");
}

TEST_F(GattTest, RssiIsTheLatestAdvertisedOne) {
  id = connectedDevice(kAddress);
  // The strength is answered as text, "-50", while getMtu answers with a number.
  EXPECT_EQ(answerOf("readRssi", JsonObject{{"deviceId", id}}).data->getString("value"), "-50");
  // The change comes after connecting, so the second answer shows that the value is not fixed at
  // the time of the connection.
  updateProperties(device, "org.bluez.Device1", "{'RSSI': <int16 -58>}");
  EXPECT_EQ(answerOf("readRssi", JsonObject{{"deviceId", id}}).data->getString("value"), "-58");
}

class WithoutAdvertisement : public GattTest {
  void prepareWorld() override {
    // The first device stays in the world, so getConnectedDevices has to pick the connected one.
    // The new device lists its service in UUIDs, which lets a search for 181A match it.
    GattTest::prepareWorld();
    addDevice("C0:FF:EE:00:00:02", "{'Name': <'Quiet'>, 'Connected': <true>, 'ServicesResolved': <true>, "
                                   "'UUIDs': <['0000181a-0000-1000-8000-00805f9b34fb']>}");
  }
};

// A device connected by another application: no RSSI anywhere, and no MTU on its characteristics.
TEST_F(WithoutAdvertisement, RssiIsAClearErrorAndTheMtuTheSmallest) {
  const std::string quiet = "C0:FF:EE:00:00:02";
  // The path is written out because prepareWorld does not keep it: BlueZ names a device after its
  // address, with underscores for the colons.
  auto service = addService("/org/bluez/hci0/dev_C0_FF_EE_00_00_02", 0x0a, "0000181a-0000-1000-8000-00805f9b34fb");
  addCharacteristic(service, 0x0b, "00002a6e-0000-1000-8000-00805f9b34fb", "['read']");
  ASSERT_TRUE(answerOf("initialize").ok);
  // There is no scan in this test. The plugin gets to know the device from this call, which
  // therefore comes before connect.
  auto found = answerOf("getConnectedDevices", JsonObject{{"services", json::JsonArray{"181A"}}});
  ASSERT_EQ(found.data->getArray("devices")->size(), 1u);
  id = deviceIdOf(quiet);
  ASSERT_TRUE(answerOf("connect", JsonObject{{"deviceId", id}}).ok);
  EXPECT_EQ(answerOf("readRssi", JsonObject{{"deviceId", id}}).message,
            "No signal strength has been reported for this peripheral.");
  // 23 is the smallest ATT MTU on an LE link, given here because the characteristic was added
  // without an MTU property.
  EXPECT_EQ(answerOf("getMtu", JsonObject{{"deviceId", id}}).data->getInt("value"), 23);
}

}  // namespace
}  // namespace tideway::testing
